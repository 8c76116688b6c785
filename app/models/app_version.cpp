/*
 * Maps the version record to and from a JSON object through one shared pair of keys, so fromJson
 * reads back what toJson writes.
 */
#include "models/app_version.h"

namespace {
constexpr const char* kNumberKey = "latest_version_number";
constexpr const char* kTextKey = "latest_version_text";
} // namespace

AppVersion AppVersion::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw AppException(QStringLiteral("バージョン情報がJSONオブジェクトではありません。"));
    }
    const std::optional<qint64> number = json::optionalInt(json, kNumberKey);
    std::optional<QString> text = json::optionalString(json, kTextKey);
    // A present number is narrowed from 64 bits to int here; an object holding just the text
    // "1.2.0" gives 0 and "1.2.0".
    return AppVersion(number ? json::narrowInt(*number, kNumberKey) : 0,
                      text ? std::move(*text) : QStringLiteral("0.0.0"));
}

Json AppVersion::toJson() const
{
    Json json = Json::object();
    json[kNumberKey] = latestVersionNumber_;
    json[kTextKey] = json::fromString(latestVersionText_);
    return json;
}
