/*
 * Runs StorageService against real files in a temporary folder and checks both what it returns and
 * the exact bytes it leaves on disk. Before each test function and each data row, init() makes a
 * new folder and a service over it, and cleanup() drops them in reverse order. Most tests drive
 * the coroutines one at a time with waitForTask(); the ones about concurrent writers start a whole
 * batch first and wait afterwards. Others write a file by hand before or between service calls, to
 * see how the service takes content it did not produce. Expected bytes come from the helpers in
 * storage_samples, so a change of file format shows up here.
 */
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace storage_samples;

namespace {

// Keeps the order of the list, so comparing the result checks the sequence of the logs as well as
// which ones are there.
QStringList ids(const QList<ExecutionLog>& logs)
{
    QStringList result;
    for (const ExecutionLog& l : logs) {
        result.append(l.id());
    }
    return result;
}

// A save as one step among others of another kind (what it pruned is not asked).
QCoro::Task<> asStep(QCoro::Task<QList<PrunedLog>> save)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame until the save has
    // ended. The list of pruned logs is dropped here, which gives every step the type Task<> and
    // lets saves share one vector with clearLogs() and saveTasks().
    co_await std::move(save);
}

} // namespace

// Normal operation of the data directory: first start, round trips, the per-task mirror, and
// several writers of one file at once.
class TestStorageService : public QObject
{
    Q_OBJECT

private:
    // Shared by every service a test creates, so a second one over the same folder can read what
    // the first encrypted.
    const SecretCipher cipher_ = testCipher();
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared after dir_, so that it is also destroyed first if cleanup() has not already done
    // it.
    std::unique_ptr<StorageService> storage_;

    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Qt Test calls this before every test function and every data row, so no file and no
    // remembered state of the service passes from one to the next.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // A failed check in init() makes Qt Test skip the test function, so no test runs on a
        // folder that could not be made.
        QVERIFY(dir_->isValid());
        storage_ = std::make_unique<StorageService>(dir_->path(), cipher_);
    }

    void cleanup()
    {
        // The service goes first, because destroying the QTemporaryDir deletes the folder it works
        // in.
        storage_.reset();
        dir_.reset();
    }

    void firstStartCreatesOnlyTheSettings()
    {
        // Several levels that do not exist yet, so the service has to create the whole path and
        // not just the last folder.
        const QString data = path(QStringLiteral("roaming/Company/Tikkaro"));
        StorageService storage(data, cipher_);

        QVERIFY(waitForTask(storage.loadTasks()).isEmpty());
        QVERIFY(waitForTask(storage.loadSshProfiles()).isEmpty());
        QVERIFY(waitForTask(storage.loadLogs()).isEmpty());
        QVERIFY(QFileInfo(data).isDir());
        // The three loads above made the folder but wrote no file: a missing file simply reads as
        // an empty list.
        QCOMPARE(entries(data), QStringList());

        // Unlike the lists, missing settings are written out at once with their defaults.
        const Settings settings = waitForTask(storage.loadSettings());
        QCOMPARE(settings.defaultTimeout(), 600);
        QCOMPARE(entries(data), QStringList{QStringLiteral("settings.json")});
        QCOMPARE(readBytes(data + QStringLiteral("/settings.json")), encode(Settings::defaultSettings().toJson()));
        QCOMPARE(waitForTask(storage.appSupportDirectory()), data);
    }

    void dataDirectoryIsResolvedOnce()
    {
        const QString first = path(QStringLiteral("first"));
        const QString second = path(QStringLiteral("second"));
        // Set before the service is built, because the constructor without a directory takes it
        // from this variable.
        qputenv("TIKKARO_DATA_DIR", first.toUtf8());
        StorageService storage(cipher_);
        QCOMPARE(waitForTask(storage.appSupportDirectory()), first);
        QVERIFY(QFileInfo(first).isDir());

        // The variable now points elsewhere, yet the save below must still land in the first
        // folder, and the second must not even be created.
        qputenv("TIKKARO_DATA_DIR", second.toUtf8());
        waitForTask(storage.saveSshProfiles({profile(QStringLiteral("p1"))}));
        // Done ahead of the last two checks, since a failing check returns from the function at
        // once and would leave the variable set for later tests.
        qunsetenv("TIKKARO_DATA_DIR");
        QVERIFY(QFileInfo::exists(first + QStringLiteral("/ssh_profiles.json")));
        QVERIFY(!QFileInfo::exists(second));
    }

    void recordsRoundTripInTheirFileForm()
    {
        const QList<Task> tasks{task(QStringLiteral("a"), QStringLiteral("First")),
                                task(QStringLiteral("b"), QStringLiteral("二番目"))};
        waitForTask(storage_->saveTasks(tasks));
        // Comparing the bytes pins the file format itself. A round trip alone would also pass if
        // writing and reading were wrong in the same way.
        QCOMPARE(readBytes(path(QStringLiteral("tasks.json"))), tasksFile(tasks));
        const QList<Task> loadedTasks = waitForTask(storage_->loadTasks());
        // The records are compared through their encoded form, which covers every field that
        // reaches the file.
        QCOMPARE(tasksFile(loadedTasks), tasksFile(tasks));

        const QList<SshProfile> profiles{profile(QStringLiteral("p1")),
                                         profile(QStringLiteral("p2"), QStringLiteral("db"))};
        waitForTask(storage_->saveSshProfiles(profiles));
        QCOMPARE(readBytes(path(QStringLiteral("ssh_profiles.json"))), profilesFile(profiles));
        QCOMPARE(profilesFile(waitForTask(storage_->loadSshProfiles())), profilesFile(profiles));

        // The namespace has to be spelled out: inside its own initializer the name settings
        // already means the new variable, not the sample function.
        const Settings settings = storage_samples::settings();
        waitForTask(storage_->saveSettings(settings));
        const QByteArray stored = readBytes(path(QStringLiteral("settings.json")));
        QVERIFY(!stored.contains("gemini-key")); // secrets are stored as ciphertext
        const Settings loaded = waitForTask(storage_->loadSettings());
        QCOMPARE(loaded.geminiApiKey(), settings.geminiApiKey());
        QCOMPARE(loaded.globalLineNotifyToken(), settings.globalLineNotifyToken());
        // A stored 0 must come back as 0 and not be taken for a missing value, which would give
        // the default of 600.
        QCOMPARE(loaded.defaultTimeout(), 0);
        QCOMPARE(loaded.theme(), Theme::light);
        QCOMPARE(loaded.customExecutionPaths(), settings.customExecutionPaths());
        QCOMPARE(loaded.encryptedEnv(), settings.encryptedEnv());

        for (int i = 1; i <= 3; ++i) {
            waitForTask(storage_->saveLog(log(QString::number(i), QStringLiteral("a"), i)));
        }
        const QList<ExecutionLog> logs = waitForTask(storage_->loadLogs());
        // Saved as 1, 2, 3 and read back as 3, 2, 1: each save puts its log at the front.
        QCOMPARE(ids(logs), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
        QCOMPARE(readBytes(path(QStringLiteral("logs.json"))), logsFile(logs));

        // Nothing else may remain, such as a temporary file. The tasks folder comes from
        // saveTasks(), which also writes one file per task.
        QCOMPARE(entries(dir_->path()),
                 (QStringList{QStringLiteral("logs.json"),
                              QStringLiteral("settings.json"),
                              QStringLiteral("ssh_profiles.json"),
                              QStringLiteral("tasks"),
                              QStringLiteral("tasks.json")}));
    }

    void settingsAcceptBoundaryValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<Theme>("theme");
        // Has no braces, so that each row can add its own keys before closing the object.
        const QByteArray base = R"("version":1,"defaultNotifyMethod":"system","launchAtLogin":true)";
        QTest::newRow("timeout 0") << QByteArray("{" + base + R"(,"defaultTimeout":0,"theme":"dark"})") << 0
                                   << Theme::dark;
        // Spelled out in full, because the keys in base would give the nulled ones a value.
        QTest::newRow("nulls read as defaults")
            << QByteArray(
                   R"({"version":null,"defaultNotifyMethod":null,"defaultTimeout":5,"launchAtLogin":null,"theme":"light"})")
            << 5 << Theme::light;
        QTest::newRow("unknown keys ignored")
            << QByteArray("{" + base + R"(,"defaultTimeout":60,"theme":"dark","futureKey":{"a":[1,2]}})") << 60
            << Theme::dark;
    }

    void settingsAcceptBoundaryValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, timeout);
        QFETCH(Theme, theme);
        writeBytes(path(QStringLiteral("settings.json")), content);
        const Settings settings = waitForTask(storage_->loadSettings());
        QCOMPARE(settings.defaultTimeout(), timeout);
        QCOMPARE(settings.theme(), theme);
        // Holds for every row: two of them name this method, and in the row with nulls it has to
        // come from the default.
        QCOMPARE(settings.defaultNotifyMethod(), NotifyMethod::system);
        // Loading must not rewrite an existing file, so nulls and unknown keys stay as they were
        // found.
        QCOMPARE(readBytes(path(QStringLiteral("settings.json"))), content);
    }

    // Files are read element by element, not as one document, but a key given twice still holds
    // its last value at its first place, in a record and inside it.
    void repeatedKeysReadAsTheLastValue()
    {
        Json element = task(QStringLiteral("a")).toJson();
        // A placeholder, because a Json object cannot hold the same key twice. The text with the
        // repeated keys is put in its place after encoding.
        element["encryptedEnv"] = "@env@";
        // The repeats are made by editing the encoded text. This relies on the sample task being
        // named "Backup"; with another name the first replacement would find nothing and the check
        // for "second" would fail.
        const QByteArray text = "{\"version\":1,\"tasks\":[" +
                                encode(element)
                                    .replace("\"name\":\"Backup\"", "\"name\":\"first\",\"name\":\"second\"")
                                    .replace("\"@env@\"", R"({"A":"1","B":"2","A":"3"})") +
                                "]}";
        writeBytes(path(QStringLiteral("tasks.json")), text);

        const QList<Task> tasks = waitForTask(storage_->loadTasks());
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].name(), QStringLiteral("second"));
        // A is given as 1 and then as 3, with B in between: the value is 3, and A still comes
        // before B.
        QCOMPARE(tasks[0].encryptedEnv(),
                 (EnvMap{{QStringLiteral("A"), QStringLiteral("3")}, {QStringLiteral("B"), QStringLiteral("2")}}));
        // Parsing the whole text as one document is the yardstick: reading element by element must
        // give the same record.
        const Json document = json::parse(text);
        QCOMPARE(encode(tasks[0].toJson()), encode(Task::fromJson(document["tasks"][0]).toJson()));
    }

    void taskFilesMirrorTheTaskList()
    {
        const QString folder = path(QStringLiteral("tasks"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/attachments")));
        // Belongs to a task that is saved below, so it has to be overwritten.
        writeBytes(folder + QStringLiteral("/a.json"), "stale");
        // There is no task c, so this file has to go.
        writeBytes(folder + QStringLiteral("/c.json"), "{}");
        writeBytes(folder + QStringLiteral("/notes.txt"), "notes");
        writeBytes(folder + QStringLiteral("/b.json.json"), "{}"); // every ".json" is removed: "b"
        // Also named after a task that does not exist, but one level down, where the clean-up must
        // not reach.
        writeBytes(folder + QStringLiteral("/attachments/c.json"), "kept");

        const Task a = task(QStringLiteral("a"));
        const Task b = task(QStringLiteral("b"));
        DiagnosticsCapture capture;
        waitForTask(storage_->saveTasks({a, b}));

        // Both c.json and notes.txt are gone, so the clean-up goes by the name left after removing
        // ".json" and not by the file type. The name b.json.json comes down to b, which is a task,
        // and stays.
        QCOMPARE(entries(folder),
                 (QStringList{QStringLiteral("a.json"),
                              QStringLiteral("attachments"),
                              QStringLiteral("b.json"),
                              QStringLiteral("b.json.json")}));
        QCOMPARE(readBytes(folder + QStringLiteral("/a.json")), encode(a.toJson()));
        QCOMPARE(readBytes(folder + QStringLiteral("/b.json")), encode(b.toJson()));
        QCOMPARE(readBytes(folder + QStringLiteral("/attachments/c.json")), QByteArray("kept"));
        QCOMPARE(capture.err(), QStringList());

        // Dropping a task drops its file.
        waitForTask(storage_->saveTasks({b}));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a.json")));
    }

    // Ids come from files anyone can edit: one holding a path must not write outside the folder.
    void unsafeTaskIdsStayInsideTheTaskFolder()
    {
        // One id for each way out of the folder: up a level, into a subfolder, with a Windows
        // separator, and with a drive prefix.
        const QStringList unsafe{QStringLiteral("../escape"),
                                 QStringLiteral("sub/inner"),
                                 QStringLiteral("..\\windows"),
                                 QStringLiteral("C:evil")};
        QList<Task> tasks{task(QStringLiteral("ok"))};
        for (const QString& id : unsafe) {
            tasks.append(task(id));
        }
        DiagnosticsCapture capture;
        waitForTask(storage_->saveTasks(tasks));

        // The list in tasks.json keeps all five tasks; only the separate files of the four odd ids
        // are left out.
        QCOMPARE(waitForTask(storage_->loadTasks()).size(), tasks.size());
        QCOMPARE(entries(path(QStringLiteral("tasks"))), QStringList{QStringLiteral("ok.json")});
        QCOMPARE(entries(dir_->path()), (QStringList{QStringLiteral("tasks"), QStringLiteral("tasks.json")}));
        // Seen from the tasks folder, "../escape" would be escape.json in the data directory,
        // which the listing above rules out. This looks one level further up.
        QVERIFY(!QFileInfo::exists(QFileInfo(dir_->path()).dir().filePath(QStringLiteral("escape.json"))));
        const QStringList lines = capture.err();
        // One line for each refused id, in the order of the task list, which is what lets the loop
        // pair lines[i] with unsafe[i].
        QCOMPARE(lines.size(), unsafe.size());
        for (qsizetype i = 0; i < unsafe.size(); ++i) {
            QVERIFY2(lines[i].startsWith(QStringLiteral("個別タスクファイルの保存に失敗しました: Exception: ")),
                     qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(unsafe[i]), qPrintable(lines[i]));
        }
    }

    void taskFileProblemsDoNotFailTheSave()
    {
        // A plain file where the folder should be: the folder cannot be made.
        writeBytes(path(QStringLiteral("tasks")), "not a folder");
        DiagnosticsCapture capture;
        waitForTask(storage_->saveTasks({task(QStringLiteral("a"))}));

        // The main list is complete although its mirror could not be written, and the file in the
        // way is left untouched.
        QCOMPARE(readBytes(path(QStringLiteral("tasks.json"))), tasksFile({task(QStringLiteral("a"))}));
        QCOMPARE(readBytes(path(QStringLiteral("tasks"))), QByteArray("not a folder"));
        const QStringList lines = capture.err();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("個別タスクファイルの保存に失敗しました: Exception: ")),
                 qPrintable(lines[0]));
    }

    void fiftyLogsSavedTogetherAreAllKept()
    {
        waitForTask(storage_->saveLog(log(QStringLiteral("earlier"), QStringLiteral("t"))));
        // A QCoro task starts running when it is called, so all fifty saves are under way before
        // the first is waited for. If two of them read the same old file, the later write would
        // lose the other's log.
        std::vector<QCoro::Task<QList<PrunedLog>>> saves;
        QStringList expected;
        for (int i = 0; i < 50; ++i) {
            const QString id = QStringLiteral("run-%1").arg(i);
            saves.push_back(storage_->saveLog(log(id, QStringLiteral("t%1").arg(i % 3), i)));
            // Newest first: the list runs from run-49 down to run-0.
            expected.prepend(id);
        }
        for (QCoro::Task<QList<PrunedLog>>& save : saves) {
            waitForTask(std::move(save));
        }
        // Saved before the batch, so it must have been pushed to the very end.
        expected.append(QStringLiteral("earlier"));

        const QList<ExecutionLog> logs = waitForTask(storage_->loadLogs());
        QCOMPARE(ids(logs), expected);
        QCOMPARE(readBytes(path(QStringLiteral("logs.json"))), logsFile(logs));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("logs.json.tmp"))));
    }

    // Logs larger than the blocks the logs file is streamed in keep every byte.
    void largeLogsKeepTheirContent()
    {
        QStringList expected;
        for (int i = 0; i < 6; ++i) {
            const QString id = QString::number(i);
            // These characters take three bytes each in UTF-8, so the output of log 0 alone is
            // 900000 bytes. Each log has its own length and its own character, so a block that is
            // lost, doubled or put into the wrong log shows up.
            waitForTask(storage_->saveLog(log(id, QStringLiteral("t"), i, QString(300000 + i, QChar(u'あ' + i)))));
            expected.prepend(id);
        }
        const QList<ExecutionLog> logs = waitForTask(storage_->loadLogs());
        QCOMPARE(ids(logs), expected);
        for (const ExecutionLog& l : logs) {
            // The id gives back both the length and the character used when saving.
            QCOMPARE(l.stdoutText(), QString(300000 + l.id().toInt(), QChar(u'あ' + l.id().toInt())));
        }
        QCOMPARE(readBytes(path(QStringLiteral("logs.json"))), logsFile(logs));
    }

    // Each read-modify-write sees the result of the one started before it.
    void writersOfOneFileTakeTurns()
    {
        // Saves and clears of logs.json, then saves of tasks.json, all started in this order
        // before any is waited for. The results below are right only if each file's writers run in
        // that same order.
        std::vector<QCoro::Task<>> steps;
        steps.push_back(asStep(storage_->saveLog(log(QStringLiteral("a1"), QStringLiteral("A"), 1))));
        steps.push_back(asStep(storage_->saveLog(log(QStringLiteral("b1"), QStringLiteral("B"), 2))));
        steps.push_back(asStep(storage_->saveLog(log(QStringLiteral("a2"), QStringLiteral("A"), 3))));
        steps.push_back(storage_->clearLogs(QStringLiteral("A")));
        steps.push_back(asStep(storage_->saveLog(log(QStringLiteral("a3"), QStringLiteral("A"), 4))));
        steps.push_back(asStep(storage_->saveLog(log(QStringLiteral("b2"), QStringLiteral("B"), 5))));
        steps.push_back(storage_->saveTasks({task(QStringLiteral("x")), task(QStringLiteral("y"))}));
        steps.push_back(storage_->saveTasks({task(QStringLiteral("y"))}));
        steps.push_back(storage_->saveTasks({task(QStringLiteral("z")), task(QStringLiteral("y"))}));
        for (QCoro::Task<>& step : steps) {
            waitForTask(std::move(step));
        }
        // The first three saves give a2, b1, a1; clearing A leaves b1; a3 and then b2 go in front.
        // Had the clear run late, a3 would be missing; had it run early, a1 or a2 would still be
        // there.
        QCOMPARE(ids(waitForTask(storage_->loadLogs())),
                 (QStringList{QStringLiteral("b2"), QStringLiteral("a3"), QStringLiteral("b1")}));
        QCOMPARE(readBytes(path(QStringLiteral("tasks.json"))),
                 tasksFile({task(QStringLiteral("z")), task(QStringLiteral("y"))}));
        // The file of x, written by the first task save, was removed again by the second.
        QCOMPARE(entries(path(QStringLiteral("tasks"))),
                 (QStringList{QStringLiteral("y.json"), QStringLiteral("z.json")}));
    }

    void clearLogs()
    {
        for (int i = 0; i < 6; ++i) {
            // Logs 0, 2 and 4 go to the task "even", and 1, 3 and 5 to "odd".
            waitForTask(
                storage_->saveLog(log(QString::number(i), i % 2 ? QStringLiteral("odd") : QStringLiteral("even"), i)));
        }
        const QString file = path(QStringLiteral("logs.json"));
        const QByteArray before = readBytes(file);

        // A task id without logs must leave the file byte for byte as it was.
        waitForTask(storage_->clearLogs(QStringLiteral("nobody")));
        QCOMPARE(readBytes(file), before);

        waitForTask(storage_->clearLogs(QStringLiteral("odd")));
        QCOMPARE(ids(waitForTask(storage_->loadLogs())),
                 (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("0")}));

        // Without an id every log goes, but the file stays as an empty array.
        waitForTask(storage_->clearLogs());
        QCOMPARE(readBytes(file), QByteArray("[]"));
        QVERIFY(waitForTask(storage_->loadLogs()).isEmpty());

        // Saving has to work on top of the emptied file too, and must not bring back logs from
        // before the clear.
        waitForTask(storage_->saveLog(log(QStringLiteral("after"), QStringLiteral("odd"))));
        QCOMPARE(ids(waitForTask(storage_->loadLogs())), QStringList{QStringLiteral("after")});
    }

    // After a load, the first saveLog puts the new log in front of the text it read without reading
    // it again: the rest of the file stays byte for byte. A text a log cannot simply be put in front
    // of is read, checked and written again in the service's own form.
    void firstSaveAfterALoadKeepsTheTextItRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept"); // the old text follows the new log unchanged
        QTest::addColumn<QStringList>("expectedIds");

        const QByteArray one = encode(log(QStringLiteral("1"), QStringLiteral("t"), 1).toJson());
        Json extra = log(QStringLiteral("2"), QStringLiteral("t"), 2).toJson();
        // A key the sample log does not have. The row expects it to be carried over as plain text
        // with the rest of the file.
        extra["fromANewerVersion"] = Json::array({1, 2});
        const QByteArray two = encode(extra);
        const QStringList both{QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("ours") << QByteArray("[" + one + "," + two + "]") << true << both;
        QTest::newRow("spaces and line breaks") << QByteArray("[\n  " + one + " ,\n  " + two + "\n]") << true << both;
        QTest::newRow("empty") << QByteArray("[]") << true << QStringList{QStringLiteral("new")};
        QTest::newRow("empty with a space") << QByteArray("[ ]") << true << QStringList{QStringLiteral("new")};
        // Here the text does not end with the closing bracket, and in the next two rows it does
        // not begin with the opening one. In all three the file has to be written anew.
        QTest::newRow("line break at the end")
            << QByteArray("[" + one + "]\n") << false << QStringList{QStringLiteral("new"), QStringLiteral("1")};
        QTest::newRow("space in front") << QByteArray(" [" + one + "]") << false
                                        << QStringList{QStringLiteral("new"), QStringLiteral("1")};
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[" + one + "]") << false
                                         << QStringList{QStringLiteral("new"), QStringLiteral("1")};
    }

    void firstSaveAfterALoadKeepsTheTextItRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        QFETCH(QStringList, expectedIds);
        const QString file = path(QStringLiteral("logs.json"));
        writeBytes(file, content);
        const QList<ExecutionLog> loaded = waitForTask(storage_->loadLogs());
        // One less than expected at the end, since "new" is saved only afterwards.
        QCOMPARE(loaded.size(), expectedIds.size() - 1);

        DiagnosticsCapture capture;
        const ExecutionLog added = log(QStringLiteral("new"), QStringLiteral("t"), 3);
        waitForTask(storage_->saveLog(added));
        QCOMPARE(capture.err(), QStringList());
        const QByteArray stored = readBytes(file);
        if (kept) {
            // Everything after the opening bracket. For "[ ]" that is " ]", so the file becomes
            // the bracket, the new log and " ]", with no comma because nothing follows it.
            const QByteArray rest = content.mid(1);
            QCOMPARE(stored, "[" + encode(added.toJson()) + (loaded.isEmpty() ? "" : ",") + rest);
        } else {
            QList<ExecutionLog> expected{added};
            expected.append(loaded);
            QCOMPARE(stored, logsFile(expected));
        }
        // A new service has no memory of the text, so this reads what is really on disk.
        StorageService reader(dir_->path(), cipher_);
        QCOMPARE(ids(waitForTask(reader.loadLogs())), expectedIds);
        // The next save builds on the text just written.
        waitForTask(storage_->saveLog(log(QStringLiteral("next"), QStringLiteral("t"), 4)));
        // Holds for the rewritten rows as well: after the first save the text begins with a
        // bracket again, so this save can go in front of it.
        QCOMPARE(readBytes(file),
                 "[" + encode(log(QStringLiteral("next"), QStringLiteral("t"), 4).toJson()) + "," + stored.mid(1));
    }

    // A file changed by someone else after the load is read again, not blindly extended.
    void logsChangedOutsideAfterALoadAreReadAgain()
    {
        const QString file = path(QStringLiteral("logs.json"));
        writeBytes(file, logsFile({log(QStringLiteral("1"), QStringLiteral("t"), 1)}));
        QCOMPARE(waitForTask(storage_->loadLogs()).size(), 1);
        // Only the id differs, so the file keeps its length and its size does not give the change
        // away.
        writeBytes(file, logsFile({log(QStringLiteral("9"), QStringLiteral("t"), 1)}));

        DiagnosticsCapture capture;
        waitForTask(storage_->saveLog(log(QStringLiteral("2"), QStringLiteral("t"), 2)));
        QCOMPARE(capture.err(), QStringList());
        // Log 1, which the service had loaded, must not come back; 9 from the changed file stays
        // behind the new log.
        QCOMPARE(ids(waitForTask(storage_->loadLogs())), (QStringList{QStringLiteral("2"), QStringLiteral("9")}));
    }

    // saveLog skips re-reading a logs file it wrote itself; an outside change of the same size must
    // still be noticed.
    void logsChangedOutsideAreReadAgain()
    {
        waitForTask(storage_->saveLog(log(QStringLiteral("1"), QStringLiteral("t"), 1)));
        waitForTask(storage_->saveLog(log(QStringLiteral("2"), QStringLiteral("t"), 2)));
        const QString file = path(QStringLiteral("logs.json"));
        // Taken before the damage and put back afterwards, so that neither the size nor the
        // modification time tells of the change.
        const QDateTime modified = QFileInfo(file).lastModified();
        QByteArray bytes = readBytes(file);
        // Same length, but no longer a status the reader accepts, so a service that does read the
        // file again must fail on it.
        const QByteArray damaged = QByteArray(bytes).replace("\"success\"", "\"sxccess\"");
        QCOMPARE(damaged.size(), bytes.size());
        writeBytes(file, damaged);
        {
            // The inner block closes the file before the service opens it, and setFileTime() needs
            // it open.
            QFile touch(file);
            QVERIFY(touch.open(QIODevice::ReadWrite));
            QVERIFY(touch.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        DiagnosticsCapture capture;
        waitForTask(storage_->saveLog(log(QStringLiteral("3"), QStringLiteral("t"), 3)));
        // The unreadable content is not extended: the log file starts over with just the new log.
        QCOMPARE(ids(waitForTask(storage_->loadLogs())), QStringList{QStringLiteral("3")});
        // The old bytes are set aside under a name with a varying ending, hence the pattern, so
        // nothing is lost when the log starts over.
        const QStringList copies = QDir(dir_->path()).entryList({QStringLiteral("logs.json.damaged-*")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(path(copies[0])), damaged);
        QCOMPARE(capture.err().size(), 2);
        QVERIFY(capture.err()[0].startsWith(
            QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）: Exception: ")));
    }
};

// Gives the tests a QCoreApplication without a GUI, which is enough for the event loop.
QTEST_GUILESS_MAIN(TestStorageService)
#include "test_storage_service.moc"
