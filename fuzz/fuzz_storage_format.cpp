// The data files come from disk, where anything can happen to them: whatever their content, reading
// them ends in records or in an AppException, and what is read writes back to text that reads the
// same. The files of lists, read as streams, must give exactly what reading them as one document
// gives: the same records or the same first problem.

#include "services/storage/storage_format.h"
#include "services/storage/storage_log_reader.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace {

[[noreturn]] void mismatch()
{
    std::abort();
}

[[noreturn]] void fail(const char* what, const QByteArray& first, const QByteArray& second)
{
    std::fprintf(stderr, "%s\n first: %s\nsecond: %s\n", what, first.constData(), second.constData());
    std::abort();
}

// A file of a list (tasks, profiles) read as one whole document, its root and every element checked
// and then its records built: what reading it element by element must give, the same records (as
// text) or the same first problem.
QString listAsDocument(const QByteArray& content,
                       const char* key,
                       const QString& badRoot,
                       const QString& notAnObject,
                       const QString& missingKey,
                       std::initializer_list<const char*> required,
                       const std::function<QByteArray(const Json&)>& build,
                       QList<QByteArray>& records)
{
    Json root;
    try {
        root = json::parse(content);
    } catch (const AppException& e) {
        return e.message();
    }
    if (!root.is_object()) {
        return QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");
    }
    if (!root.contains(key) || !root.at(key).is_array()) {
        return badRoot;
    }
    for (const Json& element : root.at(key)) {
        if (!element.is_object()) {
            return notAnObject;
        }
        for (const char* name : required) {
            if (!element.contains(name)) {
                const auto it = element.find("name");
                const QString shown = it == element.end() || it->is_null() ? QStringLiteral("不明")
                                      : it->is_string()                    ? json::toQString(*it)
                                                                           : QString::fromUtf8(json::dump(*it));
                return missingKey.arg(shown, QString::fromUtf8(name));
            }
        }
    }
    for (const Json& element : root.at(key)) {
        try {
            records.append(build(element));
        } catch (const AppException& e) {
            return e.message();
        }
    }
    return {};
}

template <typename Record> QList<QByteArray> encodeAll(const QList<Record>& records)
{
    QList<QByteArray> encoded;
    for (const Record& record : records) {
        encoded.append(json::dump(record.toJson()));
    }
    return encoded;
}

// Reads `content` element by element (`read`) and as one document, compares, and checks that what
// was read writes back to a text that reads the same.
template <typename Record>
void compareList(const QByteArray& content,
                 const char* key,
                 const QString& badRoot,
                 const QString& notAnObject,
                 const QString& missingKey,
                 std::initializer_list<const char*> required,
                 QList<Record> (*read)(const QByteArray&))
{
    QList<QByteArray> expected;
    const QString expectedProblem = listAsDocument(
        content,
        key,
        badRoot,
        notAnObject,
        missingKey,
        required,
        [](const Json& element) { return json::dump(Record::fromJson(element).toJson()); },
        expected);
    QList<QByteArray> streamed;
    QString problem;
    try {
        streamed = encodeAll(read(content));
    } catch (const AppException& e) {
        problem = e.message();
    }
    if (problem != expectedProblem) {
        fail("reading element by element found another problem", expectedProblem.toUtf8(), problem.toUtf8());
    }
    if (streamed != expected) {
        fail("reading element by element read other records",
             storage_format::envelope(key, expected),
             storage_format::envelope(key, streamed));
    }
    if (!problem.isEmpty()) {
        return;
    }
    const QByteArray written = storage_format::envelope(key, streamed);
    if (storage_format::envelope(key, encodeAll(read(written))) != written) {
        mismatch();
    }
}

void roundTripTasks(const QByteArray& content)
{
    compareList<Task>(content,
                      "tasks",
                      QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"),
                      QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"),
                      QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。"),
                      {"id", "name", "command", "scheduleType", "enabled", "notifyMethod", "createdAt", "updatedAt"},
                      storage_format::parseTasks);
}

void roundTripProfiles(const QByteArray& content)
{
    compareList<SshProfile>(content,
                            "profiles",
                            QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。"),
                            QStringLiteral("プロファイルデータが不正です。"),
                            QStringLiteral("プロファイル \"%1\" に必須項目 \"%2\" が存在しません。"),
                            {"id", "name", "host", "port", "username", "authType"},
                            storage_format::parseSshProfiles);
}

// The logs file read as one whole document, checked and then built: what the streaming reader
// must give for any text, the same logs or the same first problem.
QString readAsDocument(const QByteArray& content, QList<ExecutionLog>& logs)
{
    Json root;
    try {
        root = json::parse(content);
    } catch (const AppException& e) {
        return e.message();
    }
    if (!root.is_array()) {
        return QStringLiteral("ファイルの内容がJSON配列ではありません。");
    }
    static const char* const required[] = {"id", "taskId", "startedAt", "stdout", "stderr", "status"};
    for (const Json& element : root) {
        if (!element.is_object()) {
            return QStringLiteral("ログデータが正しいJSONオブジェクトではありません。");
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                return QStringLiteral("ログ項目に必須フィールド \"%1\" が不足しています。").arg(QString::fromUtf8(key));
            }
        }
    }
    for (const Json& element : root) {
        try {
            logs.append(ExecutionLog::fromJson(element));
        } catch (const AppException& e) {
            return e.message();
        }
    }
    return {};
}

// Hands its content over in pieces of `step` bytes, as a file may come from the disk.
class TricklingDevice : public QIODevice
{
public:
    TricklingDevice(const QByteArray& content, qint64 step)
        : content_(content)
        , step_(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 length = std::min({maxSize, step_, content_.size() - position_});
        std::memcpy(data, content_.constData() + position_, static_cast<std::size_t>(length));
        position_ += length;
        return length;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray content_;
    qint64 step_;
    qint64 position_ = 0;
};

void roundTripLogs(const QByteArray& content, qint64 step)
{
    QList<ExecutionLog> expected;
    const QString expectedProblem = readAsDocument(content, expected);
    QList<ExecutionLog> streamed;
    QString problem;
    try {
        TricklingDevice device(content, step);
        storage_format::readLogs(
            device, QString(), [&streamed](ExecutionLog&& log) { streamed.append(std::move(log)); });
    } catch (const AppException& e) {
        problem = e.message();
    }
    if (problem != expectedProblem) {
        fail("the streaming reader found another problem", expectedProblem.toUtf8(), problem.toUtf8());
    }
    if (!problem.isEmpty()) {
        return;
    }
    const QByteArray written = storage_format::encodeLogs(streamed);
    if (written != storage_format::encodeLogs(expected)) {
        fail("the streaming reader read other logs", storage_format::encodeLogs(expected), written);
    }
    if (storage_format::encodeLogs(storage_format::parseLogs(written)) != written) {
        fail("logs changed on a write/read round trip",
             written,
             storage_format::encodeLogs(storage_format::parseLogs(written)));
    }
}

void roundTripSettings(const QByteArray& content)
{
    // The file's form as it is (the storage seals the secrets around it): written again, it reads
    // to the same text.
    const QByteArray written = json::dump(storage_format::parseSettings(content).toJson());
    if (json::dump(storage_format::parseSettings(written).toJson()) != written) {
        mismatch();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the file, the rest is its content.
    const QByteArray content(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    try {
        switch (data[0] % 4) {
        case 0:
            roundTripTasks(content);
            break;
        case 1:
            roundTripSettings(content);
            break;
        case 2:
            roundTripProfiles(content);
            break;
        default:
            // The first byte's high bits pick the size of the pieces the text arrives in.
            roundTripLogs(content, 1 + (data[0] >> 2) * 7);
            break;
        }
    } catch (const AppException&) {
        // A clear error is the expected outcome for a damaged file.
    }
    return 0;
}
