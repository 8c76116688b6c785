/*
 * Supplies JSON objects for tasks, settings, connection profiles and run logs, from fully filled
 * ones to ones with nulls or missing keys. A constant whose name ends in Written holds the same
 * record as its partner without that ending, with the nulls or missing keys settled the way a
 * writer would put them. A change to one half of such a pair therefore needs a matching change to
 * the other. The variables are inline, so several sources can include them without duplicate
 * definitions. In the raw strings a backslash escape such as \n stays two characters, which the
 * JSON parser then resolves.
 */
#pragma once

// JSON texts of the record tests. They live apart from the test class because moc misreads
// multi-line raw string literals and would then miss the class.

#include <QByteArray>

namespace fixtures {

// Mixes the awkward cases: escaped quotes, non-ASCII text, fractions of three and of six digits,
// and a cronExpression kept beside a "once" schedule. The keys of encryptedEnv stand out of
// alphabetical order and one value is empty, so a reader that drops empty entries would lose
// ALPHA.
inline const QByteArray kFullTask = R"({
  "id": "t1", "name": "バックアップ", "command": "echo \"hi\"", "workingDir": "/srv/data",
  "scheduleType": "once", "cronExpression": "0 * * * *", "runAt": "2025-03-01T09:30:00.123456",
  "enabled": false, "notifyMethod": "bothDiscord",
  "slackWebhookUrl": "https://slack.test/s", "discordWebhookUrl": "https://discord.test/d",
  "lineNotifyToken": "line-token", "customWebhookUrl": "https://hook.test/w",
  "customNotificationTitle": "title", "customNotificationBody": "body",
  "createdAt": "2025-01-02T03:04:05.000", "updatedAt": "2025-01-02T03:04:05.000001",
  "tags": ["daily", "日本語"], "retryCount": 3, "retryInterval": 60,
  "encryptedEnv": {"ZED": "c2VjcmV0", "ALPHA": ""},
  "dependencies": [{"parentTaskId": "p1", "rule": "failed"}, {"parentTaskId": "p2", "rule": "completed"}],
  "runTarget": "ssh", "sshProfileId": "prof-1"
})";

// The optional texts are explicit nulls and the lists are empty. kMinimalTask has the same id,
// name, command and times but leaves those keys out, so the two texts separate "null" from
// "absent".
inline const QByteArray kNullTask = R"({
  "id": "t2", "name": "n", "command": "c", "workingDir": null, "scheduleType": "cron", "cronExpression": null,
  "runAt": null, "enabled": true, "notifyMethod": "none", "slackWebhookUrl": null, "discordWebhookUrl": null,
  "lineNotifyToken": null, "customWebhookUrl": null, "customNotificationTitle": null,
  "customNotificationBody": null, "createdAt": "1999-12-31T23:59:59.999", "updatedAt": "2000-01-01T00:00:00.000",
  "tags": [], "retryCount": 0, "retryInterval": 0, "encryptedEnv": {}, "dependencies": [],
  "runTarget": "local", "sshProfileId": null
})";

// Only the required keys, plus one the record does not know.
inline const QByteArray kMinimalTask = R"({
  "id": "t2", "name": "n", "command": "c", "scheduleType": "cron", "enabled": true, "notifyMethod": "none",
  "createdAt": "1999-12-31T23:59:59.999", "updatedAt": "2000-01-01T00:00:00.000", "somethingNewer": [1, 2]
})";

// Unset secrets are null here, while kCustomSettings has empty strings for the same keys; a reader
// that merges null and empty cannot satisfy both.
inline const QByteArray kDefaultSettings = R"({
  "version": 1, "globalSlackWebhookUrl": null, "globalDiscordWebhookUrl": null, "globalLineNotifyToken": null,
  "globalCustomWebhookUrl": null, "defaultNotifyMethod": "system", "defaultTimeout": 600, "launchAtLogin": true,
  "theme": "dark", "preventSleep": true, "executeMissedTasksOnWake": true, "customExecutionPaths": [],
  "encryptedEnv": {}, "gitRemoteUrl": null, "gitSyncEnabled": false, "geminiApiKey": null,
  "geminiModel": "gemini-3.5-flash", "aiProvider": "gemini", "openaiApiKey": null, "openaiModel": "gpt-5",
  "claudeApiKey": null, "claudeModel": "claude-sonnet-4-6", "logRetentionMaxPerTask": 0, "logRetentionMaxAgeDays": 0
})";

// Every field away from its default; the secrets are empty, which is stored as it is.
inline const QByteArray kCustomSettings = R"({
  "version": 2, "globalSlackWebhookUrl": "https://slack.test/g", "globalDiscordWebhookUrl": "https://discord.test/g",
  "globalLineNotifyToken": "", "globalCustomWebhookUrl": "https://hook.test/g", "defaultNotifyMethod": "bothWebhook",
  "defaultTimeout": 0, "launchAtLogin": false, "theme": "light", "preventSleep": false,
  "executeMissedTasksOnWake": false, "customExecutionPaths": ["/opt/bin", "/home/me/bin"],
  "encryptedEnv": {"TOKEN": "c2VjcmV0", "A": "YQ=="}, "gitRemoteUrl": "git@example.test:me/tasks.git",
  "gitSyncEnabled": true, "geminiApiKey": "", "geminiModel": "gemini-x", "aiProvider": "claude",
  "openaiApiKey": "", "openaiModel": "gpt-x", "claudeApiKey": "", "claudeModel": "claude-x",
  "logRetentionMaxPerTask": 30, "logRetentionMaxAgeDays": 90
})";

// All three credentials are filled although authType is privateKey, so a record that keeps just
// the credentials its authType uses would lose the password.
inline const QByteArray kFullProfile = R"({
  "id": "s1", "name": "サーバー", "host": "example.test", "port": 2222, "username": "me", "authType": "privateKey",
  "encryptedPassword": "cGFzcw==", "encryptedPrivateKey": "a2V5", "encryptedPassphrase": "cGhyYXNl"
})";

// The exit code is negative and still fits a signed 32-bit integer. The two times differ by
// 1.499999 seconds, which a reader limited to milliseconds would not reproduce.
inline const QByteArray kFullLog = R"({
  "id": "l1", "taskId": "t1", "startedAt": "2025-03-01T09:30:00.000001", "finishedAt": "2025-03-01T09:30:01.500",
  "exitCode": -1073741510, "stdout": "行1\nline \"2\"", "stderr": "oops,\r\n", "status": "failed"
})";

// The id is present but empty, and finishedAt and exitCode are missing, as for a run that has not
// ended.
inline const QByteArray kMinimalLog = R"({
  "id": "", "taskId": "t1", "startedAt": "2025-03-01T09:30:00.000", "stdout": "", "stderr": "", "status": "running"
})";

// The key and passphrase are absent rather than null.
inline const QByteArray kPasswordProfile = R"({
  "id": "s", "name": "n", "host": "h", "port": 22, "username": "u", "authType": "password", "encryptedPassword": "cA=="
})";

// Null credentials surround a real one, so dropping the nulls must not disturb
// encryptedPrivateKey.
inline const QByteArray kProfileNullCredentials = R"({
  "id": "s", "name": "n", "host": "h", "port": 22, "username": "u", "authType": "privateKey",
  "encryptedPassword": null, "encryptedPrivateKey": "aw==", "encryptedPassphrase": null
})";

// kProfileNullCredentials with its null keys left out instead of repeated as null.
inline const QByteArray kProfileNullCredentialsWritten = R"({
  "id": "s", "name": "n", "host": "h", "port": 22, "username": "u", "authType": "privateKey", "encryptedPrivateKey": "aw=="
})";

// Here the nulls sit on port and authType, which have fallback values, unlike the credentials.
inline const QByteArray kProfileNullDefaults = R"({
  "id": "s", "name": "n", "host": "h", "port": null, "username": "u", "authType": null
})";

// The null port has become 22 and the null authType "password"; no credential keys appear.
inline const QByteArray kProfileNullDefaultsWritten = R"({
  "id": "s", "name": "n", "host": "h", "port": 22, "username": "u", "authType": "password"
})";

// The opposite convention to the profiles: finishedAt and exitCode, missing from kMinimalLog, are
// spelled out as null.
inline const QByteArray kMinimalLogWritten = R"({
  "id": "", "taskId": "t1", "startedAt": "2025-03-01T09:30:00.000", "finishedAt": null, "exitCode": null,
  "stdout": "", "stderr": "", "status": "running"
})";

} // namespace fixtures
