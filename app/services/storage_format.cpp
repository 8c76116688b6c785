/*
 * Converts the bytes of the stored JSON files into tasks, settings, SSH profiles and execution
 * logs, and joins encoded elements back into file text. The first three go through the same steps:
 * parse, require an object root, validate, then hand the JSON to `fromJson`, so a missing key is
 * reported with a readable message before conversion starts. Logs are a bare array instead and are
 * delivered one at a time by `readLogs`. On output, nothing is parsed or escaped again: `envelope`
 * and `LogArrayWriter` only put brackets and commas around finished text.
 */
#include "services/storage_format.h"

#include "services/storage_log_reader.h"
#include "utils/app_exception.h"

#include <QBuffer>

#include <cstdint>

namespace storage_format {
namespace {

// The element's name for messages: its "name" text, "不明" when it has none.
QString nameForMessage(const Json& element)
{
    const auto it = element.find("name");
    if (it == element.end() || it->is_null()) {
        return QStringLiteral("不明");
    }
    // A name of another type is shown as its JSON text, so 7 appears as "7" in the message.
    return it->is_string() ? json::toQString(*it) : QString::fromUtf8(json::dump(*it));
}

Json parseObject(const QByteArray& bytes)
{
    Json root = json::parse(bytes);
    if (!root.is_object()) {
        throw AppException(QStringLiteral("ファイルの内容がJSONオブジェクトではありません。"));
    }
    return root;
}

} // namespace

// Checks that the keys are present, not what they hold: a null "id" passes here and is left to
// `Task::fromJson`.
void validateTasks(const Json& root)
{
    // The order matters: `contains` guards `at`, which throws the library's own error for a
    // missing key.
    const bool hasList = root.is_object() && root.contains("tasks") && root.at("tasks").is_array();
    if (!hasList) {
        throw AppException(QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"));
    }
    static const char* const required[] = {
        "id", "name", "command", "scheduleType", "enabled", "notifyMethod", "createdAt", "updatedAt"};
    for (const Json& element : root.at("tasks")) {
        if (!element.is_object()) {
            throw AppException(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                throw AppException(QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。")
                                       .arg(nameForMessage(element), QString::fromUtf8(key)));
            }
        }
    }
}

void validateSettings(const Json& root)
{
    if (!root.is_object()) {
        throw AppException(QStringLiteral("ファイルの内容がJSONオブジェクトではありません。"));
    }
    static const char* const required[] = {
        "version", "defaultNotifyMethod", "defaultTimeout", "launchAtLogin", "theme"};
    for (const char* key : required) {
        if (!root.contains(key)) {
            throw AppException(
                QStringLiteral("設定ファイルに必須項目 \"%1\" が存在しません。").arg(QString::fromUtf8(key)));
        }
    }
    const Json& timeout = root.at("defaultTimeout");
    // A value stored as unsigned passes at once, so one beyond the int64 range never reaches
    // `get`. The second test covers non-negative values held as signed. For example 30 passes,
    // while -1 and 30.5 fail.
    const bool timeoutValid =
        timeout.is_number_unsigned() || (timeout.is_number_integer() && timeout.get<std::int64_t>() >= 0);
    if (!timeoutValid) {
        throw AppException(QStringLiteral("defaultTimeout の値は正の整数である必要があります。"));
    }
    const Json& theme = root.at("theme");
    if (!theme.is_string()) {
        json::throwWrongType("theme");
    }
    if (theme != "dark" && theme != "light") {
        throw AppException(QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。"));
    }
    // This key is optional, but once present it must be an array; even null is refused.
    if (root.contains("customExecutionPaths") && !root.at("customExecutionPaths").is_array()) {
        throw AppException(QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。"));
    }
}

void validateSshProfiles(const Json& root)
{
    const bool hasList = root.is_object() && root.contains("profiles") && root.at("profiles").is_array();
    if (!hasList) {
        throw AppException(QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。"));
    }
    static const char* const required[] = {"id", "name", "host", "port", "username", "authType"};
    for (const Json& element : root.at("profiles")) {
        if (!element.is_object()) {
            throw AppException(QStringLiteral("プロファイルデータが不正です。"));
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                throw AppException(QStringLiteral("プロファイル \"%1\" に必須項目 \"%2\" が存在しません。")
                                       .arg(nameForMessage(element), QString::fromUtf8(key)));
            }
        }
    }
}

// All or nothing: one bad element throws and no partial list is returned. File order is kept.
QList<Task> parseTasks(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    validateTasks(root);
    const Json& items = root.at("tasks");
    QList<Task> tasks;
    tasks.reserve(static_cast<qsizetype>(items.size()));
    for (const Json& item : items) {
        tasks.append(Task::fromJson(item));
    }
    return tasks;
}

Settings parseSettings(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    validateSettings(root);
    return Settings::fromJson(root);
}

QList<SshProfile> parseSshProfiles(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    validateSshProfiles(root);
    const Json& items = root.at("profiles");
    QList<SshProfile> profiles;
    profiles.reserve(static_cast<qsizetype>(items.size()));
    for (const Json& item : items) {
        profiles.append(SshProfile::fromJson(item));
    }
    return profiles;
}

QList<ExecutionLog> parseLogs(const QByteArray& bytes)
{
    QBuffer buffer;
    // Must come before `open`, since QBuffer ignores `setData` while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<ExecutionLog> logs;
    readLogs(buffer, QString(), [&logs](ExecutionLog&& log) { logs.append(std::move(log)); });
    return logs;
}

// The envelope {"version":1,"{key}":[...]} around already encoded elements: the same bytes a dump
// of the whole object gives, without building it.
QByteArray envelope(const char* key, const QList<QByteArray>& elements)
{
    // `key` and the elements go in verbatim, so the key must need no escaping and each element
    // must be complete JSON. No elements gives {"version":1,"tasks":[]} for "tasks".
    QByteArray text = QByteArrayLiteral("{\"version\":1,\"") + key + QByteArrayLiteral("\":[");
    text += elements.join(',');
    text += "]}";
    return text;
}

LogArrayWriter::LogArrayWriter(Output output)
    : output_(std::move(output))
{
    // Written through the member because the parameter has been moved from. The sink is called
    // during construction, so whatever it captures must already exist.
    output_("[");
}

void LogArrayWriter::add(QByteArrayView encodedLog)
{
    // The comma goes before each element but the first: adding a and b, then finishing, gives
    // [a,b].
    if (count_ > 0) {
        output_(",");
    }
    output_(encodedLog);
    ++count_;
}

// Call once, after the last `add`. With nothing added the text is exactly "[]", and
// `prependToOwnLogs` relies on those two bytes to recognise an empty list.
void LogArrayWriter::finish()
{
    output_("]");
}

QByteArray encodeLogs(const QList<ExecutionLog>& logs, const QByteArray& first)
{
    QByteArray text;
    // 1024 bytes per log is only a size hint, and longer text still fits because `append` grows
    // the array. A 300-byte `first` and 10 logs reserve 300 + 10240 + 2 = 10542 bytes.
    text.reserve(first.size() + logs.size() * 1024 + 2);
    LogArrayWriter writer([&text](QByteArrayView piece) { text.append(piece); });
    // An empty `first` means no extra log; adding it anyway would leave a stray comma before the
    // next one.
    if (!first.isEmpty()) {
        writer.add(first);
    }
    for (const ExecutionLog& log : logs) {
        writer.add(log);
    }
    writer.finish();
    return text;
}

} // namespace storage_format
