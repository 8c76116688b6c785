/*
 * Runs a StorageService against a temporary directory whose files are damaged, replaced by folders
 * or impossible to write, and checks the message, the bytes left on disk and the copies set aside.
 * Small helpers take a good record, break one part of it and encode it; the result goes to disk
 * directly, so the service meets it as a foreign file. Loads pass through loadFailure, which turns
 * exceptions and diagnostic lines alike into one string to compare. Saves pass mostly through
 * saveNewContent, with expectedNewContent as its counterpart. Several tests depend on one service
 * living through a failed load and the save after it, because that pair decides whether a copy is
 * made.
 */
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace storage_samples;

namespace {

// These names also select the branch in loadFailure, saveNewContent and expectedNewContent. Each
// of them treats a name it does not compare as the logs file, so a further file needs its own
// branch in all three.
const QString kTasks = QStringLiteral("tasks.json");
const QString kSettings = QStringLiteral("settings.json");
const QString kProfiles = QStringLiteral("ssh_profiles.json");
const QString kLogs = QStringLiteral("logs.json");

// Expected messages show paths with the platform's separators, while path() joins with forward
// slashes: on Windows a/b becomes a\b, on Unix it stays as it is.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The message of the AppException the operation fails with; none when it succeeds.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    // Only AppException counts as a failure to report. Any other exception passes through and
    // fails the running test.
    try {
        waitForTask(std::move(task));
    } catch (const AppException& e) {
        return e.message();
    }
    return std::nullopt;
}

// The record comes in by value, so the caller's copy stays whole and one good record can serve
// many rows.
Json without(Json object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        object.erase(key);
    }
    return object;
}

// Sets the key whether or not it exists: rows use it to spoil a field and also to add an unknown
// one such as "more". Like without, it works on its own copy, so the two can be nested.
Json with(Json object, const char* key, Json value)
{
    object[key] = std::move(value);
    return object;
}

// The element is wrapped unchecked, in a root that is valid in itself, so a failing load can only
// be due to the element.
QByteArray tasksOf(const Json& element)
{
    Json root = Json::object();
    root["version"] = 1;
    root["tasks"] = Json::array({element});
    return encode(root);
}

QByteArray profilesOf(const Json& element)
{
    Json root = Json::object();
    root["version"] = 1;
    root["profiles"] = Json::array({element});
    return encode(root);
}

// The logs file has a bare list as its root, with no version and no enclosing object, unlike the
// tasks and profiles files.
QByteArray logsOf(const Json& element)
{
    return encode(Json::array({element}));
}

} // namespace

// What the data directory does with files it cannot read and writes that cannot be done: clear
// errors, no crash, and the user's file is never lost.
class TestStorageServiceBadInput : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();
    // Declared before storage_, so that even without cleanup the service would be destroyed first
    // and the directory, which QTemporaryDir deletes, after it.
    std::unique_ptr<QTemporaryDir> dir_;
    // What a failed load leaves in this object matters to the next save. Replacing the object in
    // the middle of a test gives a service that has read nothing yet.
    std::unique_ptr<StorageService> storage_;

    // Usable only between init and cleanup, since dir_ is null outside them.
    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }

    // Loads the file `name`. Tasks and settings must fail: their message is returned. Profiles and
    // logs must read as empty with one diagnostic line: that line is returned.
    QString loadFailure(const QString& name)
    {
        // Must exist before the load starts, or the line a profiles or logs load prints would be
        // missed.
        DiagnosticsCapture capture;
        if (name == kTasks || name == kSettings) {
            const std::optional<QString> failure =
                name == kTasks ? failureOf(storage_->loadTasks()) : failureOf(storage_->loadSettings());
            // Tasks and settings report by exception alone. A printed line takes the place of the
            // message, so the caller's comparison fails and shows that line.
            if (!capture.err().isEmpty()) {
                return QStringLiteral("unexpected diagnostics: ") + capture.err().join(u'|');
            }
            // A successful load gives this marker instead of an empty string, so a test can also
            // ask for success by comparing with it.
            return failure.value_or(QStringLiteral("<loaded>"));
        }
        const bool empty = name == kProfiles ? waitForTask(storage_->loadSshProfiles()).isEmpty()
                                             : waitForTask(storage_->loadLogs()).isEmpty();
        if (!empty) {
            return QStringLiteral("<loaded records>");
        }
        // Exactly one line is accepted as the message. With none or several, the prefix makes the
        // comparison fail: a load that is empty but silent gives just "diagnostics: ".
        return capture.err().size() == 1 ? capture.err()[0]
                                         : QStringLiteral("diagnostics: ") + capture.err().join(u'|');
    }

    // A save that replaces the file `name` with known good content (expectedNewContent).
    void saveNewContent(const QString& name)
    {
        if (name == kTasks) {
            waitForTask(storage_->saveTasks({task(QStringLiteral("new"))}));
        } else if (name == kSettings) {
            waitForTask(storage_->saveSettings(Settings::defaultSettings()));
        } else if (name == kProfiles) {
            waitForTask(storage_->saveSshProfiles({profile(QStringLiteral("new"))}));
        } else {
            // saveLog adds to the logs that can be read instead of replacing them. The file then
            // equals expectedNewContent only if it was absent, empty of logs or unreadable before.
            waitForTask(storage_->saveLog(log(QStringLiteral("new"), QStringLiteral("t"))));
        }
    }

    // Compared byte for byte with what saveNewContent wrote, so both must use the same sample
    // values. For logs it describes a file holding the new record alone.
    QByteArray expectedNewContent(const QString& name) const
    {
        if (name == kTasks) {
            return tasksFile({task(QStringLiteral("new"))});
        }
        if (name == kSettings) {
            return encode(Settings::defaultSettings().toJson());
        }
        if (name == kProfiles) {
            return profilesFile({profile(QStringLiteral("new"))});
        }
        return logsFile({log(QStringLiteral("new"), QStringLiteral("t"))});
    }

    // Returns bare file names sorted by name, which callers pass through path() before reading.
    // Folders are left out.
    QStringList copiesOf(const QString& name) const
    {
        return QDir(dir_->path()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
    }

private slots:
    // Runs once, ahead of the first init, so no service is built before the environment is
    // isolated.
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files or a remembered failure from the row before.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // On failure this returns before the service is built, and Qt Test then skips the test
        // function.
        QVERIFY(dir_->isValid());
        storage_ = std::make_unique<StorageService>(dir_->path(), cipher_);
    }

    // The service goes before the directory it works in. Both resets also accept the null pointers
    // that a failed init leaves.
    void cleanup()
    {
        storage_.reset();
        dir_.reset();
    }

    // Every message a load can fail with. A row whose expectation ends in "…" checks the start only
    // (the rest is the parser's or the record's own description).
    void loadFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        // Each altered row starts from this valid task, so the message can be traced to the one
        // change made in the row.
        const Json t = task(QStringLiteral("a")).toJson();
        // Loading puts this text in front of each tasks failure. What follows "Exception: " is the
        // specific reason, and that is where the rows differ.
        const QString tp = QStringLiteral("タスク定義ファイルの読み込みに失敗しました: Exception: ");
        QTest::newRow("tasks: root is a list")
            << kTasks << QByteArray("[]") << tp + QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");
        QTest::newRow("tasks: no tasks key")
            << kTasks << QByteArray(R"({"version":1})")
            << tp + QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。");
        QTest::newRow("tasks: tasks not a list")
            << kTasks << QByteArray(R"({"tasks":{"a":1}})")
            << tp + QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。");
        QTest::newRow("tasks: element not an object")
            << kTasks << QByteArray(R"({"tasks":["a"]})")
            << tp + QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。");
        // Two keys are missing and the message names "name", which fixes the order of the key
        // checks. It also fixes the placeholder 不明 used when the task has no name to show.
        QTest::newRow("tasks: no name, no updatedAt")
            << kTasks << tasksOf(without(t, {"name", "updatedAt"}))
            << tp + QStringLiteral("タスク \"不明\" に必須項目 \"name\" が存在しません。");
        QTest::newRow("tasks: no updatedAt")
            << kTasks << tasksOf(without(t, {"updatedAt"}))
            << tp + QStringLiteral("タスク \"Backup\" に必須項目 \"updatedAt\" が存在しません。");
        // The first task is sound, so the check has to go on to the second. The second has its own
        // name, 二番目, so the message proves which element was meant.
        QTest::newRow("tasks: no id in the second task")
            << kTasks
            << QByteArray(R"({"version":1,"tasks":[)" + encode(t) + "," +
                          encode(with(without(t, {"id"}), "name", "二番目")) + "]}")
            << tp + QStringLiteral("タスク \"二番目\" に必須項目 \"id\" が存在しません。");
        QTest::newRow("tasks: null enabled passes the check, fails the record")
            << kTasks << tasksOf(with(t, "enabled", nullptr)) << tp + QStringLiteral("項目 \"enabled\"…");
        QTest::newRow("tasks: unknown schedule type")
            << kTasks << tasksOf(with(t, "scheduleType", "weekly")) << tp + QStringLiteral("項目 \"scheduleType\"…");
        QTest::newRow("tasks: unreadable date")
            << kTasks << tasksOf(with(t, "createdAt", "yesterday")) << tp + QStringLiteral("項目 \"createdAt\"…");
        // The first 100 bytes end inside the task, so the parser meets the end of the file before
        // the brackets close.
        QTest::newRow("tasks: truncated") << kTasks << tasksOf(t).left(100) << tp + QStringLiteral("JSON…");
        // A file of zero bytes is a syntax error, not an empty list of tasks.
        QTest::newRow("tasks: empty file") << kTasks << QByteArray() << tp + QStringLiteral("JSON…");
        // Tasks are read element by element, yet the checks keep the order of a whole-document read.
        QTest::newRow("tasks: syntax error after an element that is not an object")
            << kTasks << QByteArray(R"({"tasks":[1,)" + encode(t) + ",") << tp + QStringLiteral("JSON…");
        // The elements are valid tasks, yet the root decides: a reader that picks tasks out of any
        // list it meets would wrongly accept this file.
        QTest::newRow("tasks: root is a list of tasks")
            << kTasks << QByteArray("[" + encode(t) + "]")
            << tp + QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");
        // With a repeated key the last value counts. The good list read first must be dropped when
        // 5 follows under the same key.
        QTest::newRow("tasks: the last of two tasks keys is not a list")
            << kTasks << QByteArray(R"({"tasks":[)" + encode(t) + R"(],"tasks":5})")
            << tp + QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。");
        // The same rule with two lists: the first is good, the second lacks "command", and the
        // failure must come from the second.
        QTest::newRow("tasks: the last of two tasks keys holds the bad task")
            << kTasks
            << QByteArray(R"({"tasks":[)" + encode(t) + R"(],"tasks":[)" + encode(without(t, {"command"})) + "]}")
            << tp + QStringLiteral("タスク \"Backup\" に必須項目 \"command\" が存在しません。");
        // The first task has all its keys but an unknown schedule type, the second has no id. The
        // second is reported, so the keys of all elements are checked before a record is
        // converted.
        QTest::newRow("tasks: bad record before an element without a key")
            << kTasks
            << QByteArray(R"({"tasks":[)" + encode(with(t, "scheduleType", "weekly")) + "," +
                          encode(with(without(t, {"id"}), "name", "二番目")) + "]}")
            << tp + QStringLiteral("タスク \"二番目\" に必須項目 \"id\" が存在しません。");
        // The bytes are swapped after encoding, in the finished text. Neither 0xFF nor 0xFE can
        // occur in valid UTF-8, so the parser has to refuse the file.
        QTest::newRow("tasks: invalid UTF-8")
            << kTasks << tasksOf(t).replace("Backup", "Back\xff\xfe") << tp + QStringLiteral("JSON…");

        const Json s = Settings::defaultSettings().toJson();
        const QString sp = QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: Exception: ");
        // With every key missing, "version" is the one reported, so it is checked first.
        QTest::newRow("settings: empty object")
            << kSettings << QByteArray("{}")
            << sp + QStringLiteral("設定ファイルに必須項目 \"version\" が存在しません。");
        QTest::newRow("settings: no theme") << kSettings << encode(without(s, {"theme"}))
                                            << sp + QStringLiteral("設定ファイルに必須項目 \"theme\" が存在しません。");
        // The message names launchAtLogin although theme is missing too: the order comes from the
        // service's check, not from the list given to without.
        QTest::newRow("settings: no launchAtLogin, no theme")
            << kSettings << encode(without(s, {"theme", "launchAtLogin"}))
            << sp + QStringLiteral("設定ファイルに必須項目 \"launchAtLogin\" が存在しません。");
        // A negative number, null, text and a fraction share this one message. The text "600" is
        // not converted to a number, and 1.5 is not rounded.
        const QString timeoutMessage = sp + QStringLiteral("defaultTimeout の値は正の整数である必要があります。");
        QTest::newRow("settings: timeout -1") << kSettings << encode(with(s, "defaultTimeout", -1)) << timeoutMessage;
        QTest::newRow("settings: timeout null")
            << kSettings << encode(with(s, "defaultTimeout", nullptr)) << timeoutMessage;
        QTest::newRow("settings: timeout text")
            << kSettings << encode(with(s, "defaultTimeout", "600")) << timeoutMessage;
        QTest::newRow("settings: timeout fraction")
            << kSettings << encode(with(s, "defaultTimeout", 1.5)) << timeoutMessage;
        QTest::newRow("settings: theme blue")
            << kSettings << encode(with(s, "theme", "blue"))
            << sp + QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。");
        // A theme that is text but not one of the two names gets the message listing them. A
        // number gets the field's type message instead, so the type is looked at first.
        QTest::newRow("settings: theme not text")
            << kSettings << encode(with(s, "theme", 5)) << sp + QStringLiteral("項目 \"theme\"…");
        // Null is not taken for an empty list, and a single path given as text is not wrapped into
        // one.
        const QString pathsMessage = sp + QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。");
        QTest::newRow("settings: paths null")
            << kSettings << encode(with(s, "customExecutionPaths", nullptr)) << pathsMessage;
        QTest::newRow("settings: paths text")
            << kSettings << encode(with(s, "customExecutionPaths", "/bin")) << pathsMessage;
        QTest::newRow("settings: unknown notify method") << kSettings << encode(with(s, "defaultNotifyMethod", "pager"))
                                                         << sp + QStringLiteral("項目 \"defaultNotifyMethod\"…");
        QTest::newRow("settings: root is a list")
            << kSettings << QByteArray("[1]")
            << sp + QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");
        QTest::newRow("settings: truncated") << kSettings << encode(s).left(40) << sp + QStringLiteral("JSON…");
        QTest::newRow("settings: empty file") << kSettings << QByteArray() << sp + QStringLiteral("JSON…");

        const Json p = profile(QStringLiteral("p1")).toJson();
        // Profiles and logs failures arrive as a diagnostic line, not as an exception. This prefix
        // is the start of that line.
        const QString pp = QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: Exception: ");
        QTest::newRow("profiles: root is a list")
            << kProfiles << QByteArray("[]") << pp + QStringLiteral("ファイルの内容がJSONオブジェクトではありません。");
        QTest::newRow("profiles: no profiles key")
            << kProfiles << QByteArray(R"({"version":1})")
            << pp + QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。");
        QTest::newRow("profiles: element not an object") << kProfiles << QByteArray(R"({"profiles":[null]})")
                                                         << pp + QStringLiteral("プロファイルデータが不正です。");
        QTest::newRow("profiles: no host")
            << kProfiles << profilesOf(without(p, {"host"}))
            << pp + QStringLiteral("プロファイル \"web\" に必須項目 \"host\" が存在しません。");
        QTest::newRow("profiles: no name, no port")
            << kProfiles << profilesOf(without(p, {"name", "port"}))
            << pp + QStringLiteral("プロファイル \"不明\" に必須項目 \"name\" が存在しません。");
        // One bad profile makes the whole load empty. loadFailure returns this line only when no
        // profile at all came back, so the good one is not kept either.
        QTest::newRow("profiles: one good, one without authType")
            << kProfiles
            << QByteArray(R"({"version":1,"profiles":[)" + encode(p) + "," + encode(without(p, {"authType"})) + "]}")
            << pp + QStringLiteral("プロファイル \"web\" に必須項目 \"authType\" が存在しません。");
        // The port given as text would fail when the record is converted, but the 7 behind it is
        // reported: the elements' shapes are checked before any conversion.
        QTest::newRow("profiles: bad record before an element that is not an object")
            << kProfiles << QByteArray(R"({"profiles":[)" + encode(with(p, "port", "22")) + ",7]}")
            << pp + QStringLiteral("プロファイルデータが不正です。");
        // 0xC3 opens a two-byte UTF-8 sequence, and the quote that closes the name is not a valid
        // second byte.
        QTest::newRow("profiles: invalid UTF-8")
            << kProfiles << profilesOf(p).replace("web", "w\xc3") << pp + QStringLiteral("JSON…");

        const Json l = log(QStringLiteral("1"), QStringLiteral("t")).toJson();
        const QString lp = QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: Exception: ");
        QTest::newRow("logs: root is an object")
            << kLogs << QByteArray("{}") << lp + QStringLiteral("ファイルの内容がJSON配列ではありません。");
        QTest::newRow("logs: element not an object")
            << kLogs << QByteArray("[" + encode(l) + ",1]")
            << lp + QStringLiteral("ログデータが正しいJSONオブジェクトではありません。");
        // Both keys are missing and stdout is named, so it is checked before stderr.
        QTest::newRow("logs: no stdout, no stderr")
            << kLogs << logsOf(without(l, {"stderr", "stdout"}))
            << lp + QStringLiteral("ログ項目に必須フィールド \"stdout\" が不足しています。");
        QTest::newRow("logs: unknown status")
            << kLogs << logsOf(with(l, "status", "exploded")) << lp + QStringLiteral("項目 \"status\"…");
        QTest::newRow("logs: truncated") << kLogs << logsOf(l).chopped(2) << lp + QStringLiteral("JSON…");
        // The logs are read as they stream past, yet the checks keep the order of a whole-document
        // read: syntax anywhere, then the root, then every element's shape, then the records.
        QTest::newRow("logs: syntax error after an element that is not an object")
            << kLogs << QByteArray("[1," + encode(l) + ",{\"id\":") << lp + QStringLiteral("JSON…");
        QTest::newRow("logs: syntax error after a bad record")
            << kLogs << QByteArray("[" + encode(with(l, "status", "exploded")) + ",]") << lp + QStringLiteral("JSON…");
        QTest::newRow("logs: root object, truncated")
            << kLogs << QByteArray("{\"logs\":[") << lp + QStringLiteral("JSON…");
        // A well-formed list of logs inside an object is not searched for. Only a list at the root
        // counts.
        QTest::newRow("logs: root object holding logs")
            << kLogs << QByteArray("{\"logs\":" + logsOf(l) + "}")
            << lp + QStringLiteral("ファイルの内容がJSON配列ではありません。");
        // The quotes belong to the file, so the root is a text that merely looks like a list.
        QTest::newRow("logs: root is a text")
            << kLogs << QByteArray("\"[]\"") << lp + QStringLiteral("ファイルの内容がJSON配列ではありません。");
        // The first log fails only on conversion, the second on a missing key. The missing key
        // wins although it comes later in the file.
        QTest::newRow("logs: bad record before a missing key")
            << kLogs
            << QByteArray("[" + encode(with(l, "status", "exploded")) + "," + encode(without(l, {"stdout"})) + "]")
            << lp + QStringLiteral("ログ項目に必須フィールド \"stdout\" が不足しています。");
        // Here the earlier element wins. The object test and the key test run together for each
        // element in file order, so the missing id is met before the [] behind it.
        QTest::newRow("logs: missing key before an element that is not an object")
            << kLogs << QByteArray("[" + encode(without(l, {"id"})) + ",[]]")
            << lp + QStringLiteral("ログ項目に必須フィールド \"id\" が不足しています。");
        // The first log is good: its extra "more" object holds a "status" that is a list, and a
        // streaming reader must not mistake that for the log's own status. The failure has to come
        // from finishedAt in the second log.
        QTest::newRow("logs: bad record after a good one, the key of a nested object ignored")
            << kLogs
            << QByteArray("[" + encode(with(l, "more", Json::object({{"status", Json::array({"x"})}}))) + "," +
                          encode(with(l, "finishedAt", "later")) + "]")
            << lp + QStringLiteral("項目 \"finishedAt\" の日時 \"later\" を読み取れません。");
        // Eighty sevens fit no integer type, so the value must be refused and not cut down. The
        // replacement works on the encoded text and relies on the sample's exit code being 0.
        QTest::newRow("logs: exit code of 80 digits")
            << kLogs << logsOf(l).replace("\"exitCode\":0", QByteArray("\"exitCode\":" + QByteArray(80, '7')))
            << lp + QStringLiteral("項目 \"exitCode\" の値の型が不正です。");
        // 1.0 is a whole number but is stored as a floating-point value, and only integers are
        // accepted.
        QTest::newRow("logs: exit code with a fraction")
            << kLogs << logsOf(with(l, "exitCode", 1.0))
            << lp + QStringLiteral("項目 \"exitCode\" の値の型が不正です。");
        QTest::newRow("logs: empty file") << kLogs << QByteArray() << lp + QStringLiteral("JSON…");
    }

    void loadFailures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        writeBytes(path(file), content);

        const QString failure = loadFailure(file);
        // The ellipsis is a single QChar, so chopped(1) removes just the mark: an expectation
        // ending in "JSON…" requires the message to go on with "JSON" after the prefix.
        if (expected.endsWith(u'…')) {
            QVERIFY2(failure.startsWith(expected.chopped(1)), qPrintable(failure));
        } else {
            QCOMPARE(failure, expected);
        }
        // Reading changes nothing, and creates nothing.
        QCOMPARE(readBytes(path(file)), content);
        QCOMPARE(entries(dir_->path()), QStringList{file});
    }

    // Every field of every record, given a value of a type it never has: the load fails naming the
    // field, and the next save keeps the file as a copy.
    void wrongTypeInAnyField_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("content");
        // An object with an unknown key suits none of the fields tried here, so one wrong value
        // can serve for all four records.
        const Json wrong = Json::object({{"x", 1}});
        // The rows come from the keys that toJson writes, so a field added to a record gets its
        // row without a change here. wrap turns the altered record into a whole file; settings
        // need only encode, because the record is the root.
        const auto addRows = [&](const QString& file, const Json& record, auto wrap) {
            for (auto it = record.begin(); it != record.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                // The retention limits came later and read anything unusable as "off" instead
                // (see the records' test): an old program's file must not be set aside for them.
                if (key.startsWith(u"logRetention")) {
                    continue;
                }
                // with copies the record each time, so a row has exactly one wrong field and the
                // changes do not pile up.
                QTest::addRow("%s %s", qPrintable(file), qPrintable(key))
                    << file << key << wrap(with(record, it.key().c_str(), wrong));
            }
        };
        addRows(kTasks, task(QStringLiteral("a")).toJson(), tasksOf);
        addRows(kSettings, storage_samples::settings().toJson(), encode);
        addRows(kProfiles, profile(QStringLiteral("p")).toJson(), profilesOf);
        addRows(kLogs, log(QStringLiteral("1"), QStringLiteral("t")).toJson(), logsOf);
    }

    void wrongTypeInAnyField()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QByteArray, content);
        writeBytes(path(file), content);

        const QString failure = loadFailure(file);
        // The leading '<' rules out both success markers of loadFailure, and the key must appear
        // somewhere in the message, whatever its wording.
        QVERIFY2(failure.contains(key) && !failure.startsWith(u'<'), qPrintable(failure));

        // Takes in the line the save prints when it sets the file aside. The text of that line is
        // checked in damagedFileIsSetAsideOnce.
        DiagnosticsCapture capture;
        saveNewContent(file);
        // This holds for logs as well: nothing could be read from the old file, so the new record
        // stands alone.
        QCOMPARE(readBytes(path(file)), expectedNewContent(file));
        const QStringList copies = copiesOf(file);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(path(copies[0])), content);
    }

    void damagedFileIsSetAsideOnce_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("operation");
        QTest::newRow("tasks") << kTasks << QStringLiteral("save");
        QTest::newRow("settings") << kSettings << QStringLiteral("save");
        QTest::newRow("profiles") << kProfiles << QStringLiteral("save");
        QTest::newRow("logs: saveLog") << kLogs << QStringLiteral("save");
        // No load has told the service that the file is bad, so saveLog has to find out by itself
        // before it writes.
        QTest::newRow("logs: saveLog without a load first") << kLogs << QStringLiteral("saveLog only");
        QTest::newRow("logs: clear all") << kLogs << QStringLiteral("clear all");
        QTest::newRow("logs: clear one task") << kLogs << QStringLiteral("clear task");
    }

    void damagedFileIsSetAsideOnce()
    {
        QFETCH(QString, file);
        QFETCH(QString, operation);
        // The text breaks off after a key, so it is a syntax error for each of the four files,
        // whatever root they expect.
        const QByteArray damaged = "[{\"half\":";
        writeBytes(path(file), damaged);
        if (operation != QStringLiteral("saveLog only")) {
            // The returned message is not needed. The call is there so that the service has met
            // the damage before the save.
            loadFailure(file);
        }

        // Started after the load, so the load's own diagnostic line is not among those checked
        // below.
        DiagnosticsCapture capture;
        if (operation == QStringLiteral("clear all")) {
            waitForTask(storage_->clearLogs());
        } else if (operation == QStringLiteral("clear task")) {
            waitForTask(storage_->clearLogs(QStringLiteral("t")));
        } else {
            saveNewContent(file);
        }
        const QStringList copies = copiesOf(file);
        QCOMPARE(copies.size(), 1);
        // The name is escaped because its dot would otherwise match any character. The copy's name
        // is the file name, ".damaged-", eight digits, a hyphen and six digits.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^%1\\.damaged-\\d{8}-\\d{6}$").arg(QRegularExpression::escape(file)))
                .match(copies[0])
                .hasMatch(),
            qPrintable(copies[0]));
        QCOMPARE(readBytes(path(copies[0])), damaged);
        // Only the last line is compared, so the operation may print others before it.
        QCOMPARE(capture.err().last(),
                 QStringLiteral("読み込めなかった %1 を %2 に退避しました。")
                     .arg(native(path(file)), native(path(copies[0]))));

        // The replacement is now the file; it is not copied again.
        capture.clear();
        // The second save meets a file the service wrote itself, so the number of copies stays at
        // one and nothing is printed.
        saveNewContent(file);
        QCOMPARE(copiesOf(file).size(), 1);
        QCOMPARE(capture.err(), QStringList());
        QCOMPARE(loadFailure(file),
                 file == kTasks || file == kSettings ? QStringLiteral("<loaded>") : QStringLiteral("<loaded records>"));
    }

    // A file fixed by the user after a failed load is valid again: nothing to set aside.
    void fileMendedAfterAFailedLoadIsNotCopied()
    {
        writeBytes(path(kTasks), "{");
        loadFailure(kTasks);
        writeBytes(path(kTasks), tasksFile({task(QStringLiteral("a"))}));
        // This good load has to cancel what the failed one left behind, or the next save would set
        // aside the file the user has just mended.
        QCOMPARE(waitForTask(storage_->loadTasks()).size(), 1);
        saveNewContent(kTasks);
        QCOMPARE(copiesOf(kTasks), QStringList());
    }

    void folderWhereAFileShouldBe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tasks") << kTasks;
        QTest::newRow("settings") << kSettings;
        QTest::newRow("profiles") << kProfiles;
        QTest::newRow("logs") << kLogs;
    }

    void folderWhereAFileShouldBe()
    {
        QFETCH(QString, file);
        // The inner folder keeps the outer one from being empty, so its survival below shows that
        // the save neither removed nor replaced it.
        QVERIFY(QDir().mkpath(path(file) + QStringLiteral("/inside")));

        const QString failure = loadFailure(file);
        // Only the end is compared because the text before it differs from file to file.
        QVERIFY2(
            failure.endsWith(QStringLiteral("Exception: %1 はファイルではなくフォルダです。").arg(native(path(file)))),
            qPrintable(failure));

        DiagnosticsCapture capture;
        std::optional<QString> saveFailure;
        // saveNewContent waits for the save itself and returns nothing, so failureOf, which takes
        // a task, cannot be used here.
        try {
            saveNewContent(file);
        } catch (const AppException& e) {
            saveFailure = e.message();
        }
        QVERIFY(saveFailure.has_value());
        QVERIFY2(saveFailure->contains(native(path(file))), qPrintable(*saveFailure));
        QVERIFY(QFileInfo(path(file) + QStringLiteral("/inside")).isDir());
        QCOMPARE(copiesOf(file), QStringList());
    }

    // A write that cannot be done (here: a folder occupies the temporary file's name) fails with a
    // clear error and leaves the file as it was. The failure is not sticky.
    void failedWriteLeavesTheFileIntact_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("operation");
        // An empty operation stands for the plain save, and the test also uses it to decide
        // whether to try again afterwards.
        QTest::newRow("tasks") << kTasks << QString();
        QTest::newRow("settings") << kSettings << QString();
        QTest::newRow("profiles") << kProfiles << QString();
        QTest::newRow("logs: saveLog") << kLogs << QString();
        QTest::newRow("logs: clear task") << kLogs << QStringLiteral("clear task");
        QTest::newRow("logs: clear all") << kLogs << QStringLiteral("clear all");
    }

    void failedWriteLeavesTheFileIntact()
    {
        QFETCH(QString, file);
        QFETCH(QString, operation);
        // All four files are written whichever row runs, so the file under test has old content to
        // lose. The log belongs to task "t", the one the "clear task" row removes.
        waitForTask(storage_->saveTasks({task(QStringLiteral("old"))}));
        waitForTask(storage_->saveSettings(storage_samples::settings()));
        waitForTask(storage_->saveSshProfiles({profile(QStringLiteral("old"))}));
        waitForTask(storage_->saveLog(log(QStringLiteral("old"), QStringLiteral("t"))));
        const QByteArray before = readBytes(path(file));
        // The test relies on the service writing to the file's name plus ".tmp" first. With
        // another temporary name the save would succeed and the check for a failure would not
        // hold.
        const QString temporary = path(file + QStringLiteral(".tmp"));
        QVERIFY(QDir().mkpath(temporary));

        std::optional<QString> failure;
        try {
            if (operation == QStringLiteral("clear task")) {
                waitForTask(storage_->clearLogs(QStringLiteral("t")));
            } else if (operation == QStringLiteral("clear all")) {
                waitForTask(storage_->clearLogs());
            } else {
                saveNewContent(file);
            }
        } catch (const AppException& e) {
            failure = e.message();
        }
        QVERIFY(failure.has_value());
        // The message names the file the user knows, not the temporary one that was blocked.
        QVERIFY2(failure->startsWith(QStringLiteral("ファイル %1 を保存できません: ").arg(native(path(file)))),
                 qPrintable(*failure));
        QCOMPARE(readBytes(path(file)), before);
        // The obstacle must still be there: cleaning up after a failed write may not remove
        // something the service did not create.
        QVERIFY(QFileInfo(temporary).isDir());

        // With the obstacle gone the same service must be able to save again, without being
        // rebuilt.
        QVERIFY(QDir(temporary).removeRecursively());
        if (operation.isEmpty()) {
            saveNewContent(file);
            // The old log was readable, so the new one is placed in front of it. The other files
            // are replaced as a whole.
            QCOMPARE(readBytes(path(file)),
                     file == kLogs ? logsFile({log(QStringLiteral("new"), QStringLiteral("t")),
                                               log(QStringLiteral("old"), QStringLiteral("t"))})
                                   : expectedNewContent(file));
        }
    }

#ifdef Q_OS_UNIX
    // A write that stops halfway (a file-size limit, as a full disk would) leaves the old file and
    // no temporary file, whichever way the logs file is being written; a failed write never passes
    // for a damaged file. A damaged file that cannot be copied aside is not replaced at all.
    void writeFailingHalfwayLosesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("saveLog in front of a known file") << QStringLiteral("save");
        QTest::newRow("saveLog rewriting a file read for the first time") << QStringLiteral("first save");
        QTest::newRow("clearLogs of one task") << QStringLiteral("clear task");
    }

    void writeFailingHalfwayLosesNothing()
    {
        QFETCH(QString, operation);
        // More than the file's write buffer, so the limit is met while the logs stream through.
        for (int i = 0; i < 30; ++i) {
            // Thirty logs with 1000 characters of output each make a file of more than 30,000
            // bytes, far above the limit of 4096 set below.
            waitForTask(storage_->saveLog(log(QString::number(i), QStringLiteral("t"), i, QString(1000, u'o'))));
        }
        const QByteArray before = readBytes(path(kLogs));
        // With the two characters put in front the file has 6002 bytes, more than the 4096 allowed
        // later, so copying it aside must fail as well.
        QByteArray damaged(6000, ' ');
        damaged.prepend("[{");
        writeBytes(path(kTasks), damaged);
        loadFailure(kTasks);
        // A new service has not read the logs yet, so its write has to read and rewrite them in
        // one go. The "save" row keeps the service that wrote them and also met the damaged tasks
        // file.
        if (operation != QStringLiteral("save")) {
            storage_ = std::make_unique<StorageService>(dir_->path(), cipher_);
        }

        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write return an error that the service can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &original) == 0);
        rlimit limited = original;
        // Only the soft limit is lowered. The hard limit stays, so a process without special
        // rights can raise the soft one again.
        limited.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        // A failed check returns from the function early, and the limit applies to the whole
        // process, so without this guard later tests would be unable to write larger files.
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &original); });

        DiagnosticsCapture capture;
        // No log belongs to "other", yet clearing it still rewrites the file and so meets the
        // limit. In the other rows the new log's 8000 characters alone exceed the 4096 bytes.
        const std::optional<QString> failure =
            operation == QStringLiteral("clear task")
                ? failureOf(storage_->clearLogs(QStringLiteral("other")))
                : failureOf(storage_->saveLog(log(QStringLiteral("big"), QStringLiteral("t"), 1, QString(8000, u'x'))));
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("ファイル %1 を保存できません: ").arg(native(path(kLogs)))),
                 qPrintable(*failure));
        QCOMPARE(readBytes(path(kLogs)), before);
        // The part written before the limit was reached must be removed, not left beside the real
        // file.
        QVERIFY(!QFileInfo::exists(path(kLogs + QStringLiteral(".tmp"))));
        QCOMPARE(copiesOf(kLogs), QStringList());
        QCOMPARE(capture.err(), QStringList());

        if (operation == QStringLiteral("save")) {
            // The limit is still in force, so the 6002 bytes cannot be copied. Saving anyway would
            // destroy the only copy of the user's file, so the save must be refused.
            const std::optional<QString> refused = failureOf(storage_->saveTasks({task(QStringLiteral("new"))}));
            QVERIFY(refused.has_value());
            QVERIFY2(refused->startsWith(QStringLiteral("読み込めなかった %1 を退避できないため、保存を中止しました: ")
                                             .arg(native(path(kTasks)))),
                     qPrintable(*refused));
            QCOMPARE(readBytes(path(kTasks)), damaged);
            // A copy that was begun and broke off must not remain, as it would look like a
            // complete one.
            QCOMPARE(copiesOf(kTasks), QStringList());
        }
    }

    // A data directory the user cannot write to. Permission bits do not stop root, so as root the
    // test drops to the unprivileged "nobody" for the write.
    void readOnlyDataDirectory()
    {
        waitForTask(storage_->saveSettings(storage_samples::settings()));
        const QByteArray before = readBytes(path(kSettings));
        // Others get read and enter rights because the write may run as "nobody", who must reach
        // the directory and fail only at writing.
        QVERIFY(QFile::setPermissions(dir_->path(),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
        // Without write permission the temporary directory could not be emptied at cleanup. Guards
        // run in reverse order, so this one acts after restoreUser has brought back the original
        // user.
        const auto restorePermissions = qScopeGuard([&] {
            QFile::setPermissions(dir_->path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const bool root = geteuid() == 0;
        constexpr uid_t nobody = 65534;
        if (root) {
            // Only the effective user changes. The real user stays root, which is what allows the
            // switch back.
            QVERIFY(seteuid(nobody) == 0);
        }
        const auto restoreUser = qScopeGuard([&] {
            // On the normal path root is already back and this does nothing. It matters when the
            // function is left before that point.
            if (root && geteuid() != 0) {
                QVERIFY(seteuid(0) == 0);
            }
        });

        std::optional<QString> failure = failureOf(storage_->saveSettings(Settings::defaultSettings()));
        if (root) {
            // Switching back comes before the checks, so the file is read again with the test's
            // own rights and not those of "nobody".
            QVERIFY(seteuid(0) == 0);
        }
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("ファイル %1 を保存できません: ").arg(native(path(kSettings)))),
                 qPrintable(*failure));
        QCOMPARE(readBytes(path(kSettings)), before);
    }
#endif
};

QTEST_GUILESS_MAIN(TestStorageServiceBadInput)
#include "test_storage_service_bad_input.moc"
