/*
 * Converts a stored SSH connection to and from JSON, passing the credentials through as they are
 * stored. Id, name, host and username must be present; the port and the login type have defaults,
 * and each credential may be absent.
 */
#include "models/ssh_profile.h"

SshProfile SshProfile::fromJson(const Json& json)
{
    const Fields defaults;
    Fields f;
    f.id = json::requireString(json, "id");
    f.name = json::requireString(json, "name");
    f.host = json::requireString(json, "host");
    // Any 64-bit integer is taken here; only a missing or null port becomes 22.
    f.port = json::optionalInt(json, "port").value_or(defaults.port);
    f.username = json::requireString(json, "username");
    // Only "password" has ever logged in with a password: any other text logs in with the key.
    f.authType = json::enumOr(json, "authType", defaults.authType, AuthType::privateKey);
    f.encryptedPassword = json::optionalString(json, "encryptedPassword");
    f.encryptedPrivateKey = json::optionalString(json, "encryptedPrivateKey");
    f.encryptedPassphrase = json::optionalString(json, "encryptedPassphrase");
    return SshProfile(std::move(f));
}

Json SshProfile::toJson() const
{
    Json json = Json::object();
    json["id"] = json::fromString(f_.id);
    json["name"] = json::fromString(f_.name);
    json["host"] = json::fromString(f_.host);
    json["port"] = f_.port;
    json["username"] = json::fromString(f_.username);
    json["authType"] = json::fromString(enumName(f_.authType));
    // The test is for presence, not content: an empty text is still written. A credential left out
    // reads back as none.
    if (f_.encryptedPassword) {
        json["encryptedPassword"] = json::fromString(*f_.encryptedPassword);
    }
    if (f_.encryptedPrivateKey) {
        json["encryptedPrivateKey"] = json::fromString(*f_.encryptedPrivateKey);
    }
    if (f_.encryptedPassphrase) {
        json["encryptedPassphrase"] = json::fromString(*f_.encryptedPassphrase);
    }
    return json;
}
