/*
 * Turns the bytes of the data files into checked records and encodes lists back into text.
 * Settings are parsed as one document, then validated, then built. Tasks and SSH profiles go
 * through readRecords(), which builds each record as its element ends, yet reports problems in the
 * order a whole-document read would. Logs have their own reader, and LogArrayWriter produces their
 * array piece by piece. No partial list is returned: a failure throws instead.
 */
#include "services/storage/storage_format.h"

#include "services/storage/storage_element_reader.h"
#include "services/storage/storage_log_reader.h"
#include "utils/app_exception.h"

#include <QBuffer>

#include <cstdint>
#include <functional>
#include <optional>

namespace storage_format {
namespace {

// The element's name for messages: its "name" text, "不明" when it has none.
QString nameForMessage(const Json& element)
{
    const auto it = element.find("name");
    if (it == element.end() || it->is_null()) {
        return QStringLiteral("不明");
    }
    // A name of another type is shown as its JSON text, so the number 12 appears as 12.
    return it->is_string() ? json::toQString(*it) : QString::fromUtf8(json::dump(*it));
}

const QString kNotAnObject = QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");

Json parseObject(const QByteArray& bytes)
{
    Json root = json::parse(bytes);
    if (!root.is_object()) {
        throw AppException(kNotAnObject);
    }
    return root;
}

void checkTask(const Json& element)
{
    if (!element.is_object()) {
        throw AppException(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
    }
    // The order decides which key the message names when several are missing. Only presence is
    // tested here: a null value passes and is left to Task::fromJson.
    static const char* const required[] = {
        "id", "name", "command", "scheduleType", "enabled", "notifyMethod", "createdAt", "updatedAt"};
    for (const char* key : required) {
        if (!element.contains(key)) {
            throw AppException(QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。")
                                   .arg(nameForMessage(element), QString::fromUtf8(key)));
        }
    }
}

void checkProfile(const Json& element)
{
    if (!element.is_object()) {
        throw AppException(QStringLiteral("プロファイルデータが不正です。"));
    }
    static const char* const required[] = {"id", "name", "host", "port", "username", "authType"};
    for (const char* key : required) {
        if (!element.contains(key)) {
            throw AppException(QStringLiteral("プロファイル \"%1\" に必須項目 \"%2\" が存在しません。")
                                   .arg(nameForMessage(element), QString::fromUtf8(key)));
        }
    }
}

// The records of the array at `key` of the root object, read element by element (see
// storage_element_reader.h). The checks keep the order of a whole-document read: the text, the
// root (`badRoot` when it holds no array at `key`), every element's shape (`check`), then the
// records; the first problem of the first kind found wins.
template <typename Record>
QList<Record> readRecords(const QByteArray& bytes, const char* key, const QString& badRoot, void (*check)(const Json&))
{
    QList<Record> records;
    std::optional<AppException> invalid;
    std::optional<AppException> unreadable;
    // Failures are stored, not thrown, because a syntax error further on or a repeated key may
    // still overrule them. After a bad shape the remaining elements are skipped.
    const std::function<void(Json &&)> element = [&](Json&& item) {
        if (invalid) {
            return;
        }
        try {
            check(item);
        } catch (const AppException& e) {
            invalid = e;
            records.clear();
            return;
        }
        // Shape checks go on after a record has failed to build, since a bad shape outranks it. If
        // element 2 fails in fromJson and element 5 lacks "id", the message about element 5 is
        // thrown.
        if (unreadable) {
            return;
        }
        try {
            records.append(Record::fromJson(item));
        } catch (const AppException& e) {
            unreadable = e;
            // The list can no longer be returned, so its memory is released while the rest of the
            // text is read.
            records.clear();
        }
    };
    // Forgets the failures along with the records: only the last array under the key counts, so a
    // bad element in an earlier one must not fail the file.
    const std::function<void()> restart = [&] {
        records.clear();
        invalid.reset();
        unreadable.reset();
    };
    // Throws by itself on a syntax error, which therefore comes before all the failures tested
    // below.
    const ElementsFound found = readElements(bytes, key, element, restart);
    if (!found.rootIsObject) {
        throw AppException(kNotAnObject);
    }
    if (!found.hasArray) {
        throw AppException(badRoot);
    }
    if (invalid) {
        throw *invalid;
    }
    if (unreadable) {
        throw *unreadable;
    }
    return records;
}

} // namespace

void validateSettings(const Json& root)
{
    if (!root.is_object()) {
        throw AppException(kNotAnObject);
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
    // The parser stores 30 as unsigned and -1 as signed, so the first test accepts the one and the
    // second rejects the other. Testing unsigned first also keeps values above the signed range
    // out of the conversion. A fraction such as 30.0 fails both.
    const bool timeoutValid =
        timeout.is_number_unsigned() || (timeout.is_number_integer() && timeout.get<std::int64_t>() >= 0);
    if (!timeoutValid) {
        throw AppException(QStringLiteral("defaultTimeout の値は正の整数である必要があります。"));
    }
    const Json& theme = root.at("theme");
    // Tested before the comparison so that a number or null is reported as a wrong type, not as an
    // unknown theme.
    if (!theme.is_string()) {
        json::throwWrongType("theme");
    }
    if (theme != "dark" && theme != "light") {
        throw AppException(QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。"));
    }
    // The key may be absent, but a null under it is refused like any other value that is not a
    // list.
    if (root.contains("customExecutionPaths") && !root.at("customExecutionPaths").is_array()) {
        throw AppException(QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。"));
    }
}

QList<Task> parseTasks(const QByteArray& bytes)
{
    return readRecords<Task>(
        bytes, "tasks", QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"), checkTask);
}

Settings parseSettings(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    validateSettings(root);
    return Settings::fromJson(root);
}

QList<SshProfile> parseSshProfiles(const QByteArray& bytes)
{
    return readRecords<SshProfile>(
        bytes, "profiles", QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。"), checkProfile);
}

QList<ExecutionLog> parseLogs(const QByteArray& bytes)
{
    // Wraps the bytes as a device, which the log reader needs. The empty name below would appear
    // only in a message about a read error.
    QBuffer buffer;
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
    // Neither the key nor the elements are escaped or checked, so both must already be valid JSON
    // pieces. Key "tasks" with elements {"a":1} and {"b":2} gives
    // {"version":1,"tasks":[{"a":1},{"b":2}]}; an empty list gives [].
    QByteArray text = QByteArrayLiteral("{\"version\":1,\"") + key + QByteArrayLiteral("\":[");
    text += elements.join(',');
    text += "]}";
    return text;
}

LogArrayWriter::LogArrayWriter(Output output)
    : output_(std::move(output))
{
    // Output starts during construction, so the target must be ready to take text by then.
    output_("[");
}

void LogArrayWriter::add(QByteArrayView encodedLog)
{
    // The comma goes before each log but the first, so none trails and a writer without logs
    // yields [].
    if (count_ > 0) {
        output_(",");
    }
    output_(encodedLog);
    ++count_;
}

void LogArrayWriter::finish()
{
    // To be called once, after the last add(); until then the text is not a complete JSON array.
    output_("]");
}

QByteArray encodeLogs(const QList<ExecutionLog>& logs, const QByteArray& first)
{
    QByteArray text;
    // An estimate of 1024 bytes per log plus the two brackets: three logs and no first reserve
    // 3074 bytes. Longer logs only make the text grow further.
    text.reserve(first.size() + logs.size() * 1024 + 2);
    LogArrayWriter writer([&text](QByteArrayView piece) { text.append(piece); });
    // Adding an empty piece would still raise the count and leave a comma with nothing before it.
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
