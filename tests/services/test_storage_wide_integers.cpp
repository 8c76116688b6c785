/*
 * Puts one integer, as literal JSON text, into one field of a sample record and sends it through
 * StorageService: load, save, load again. The data function crosses six fields with eight numbers,
 * and each of the 48 rows gets its own directory and service. roundTrip reports every outcome as
 * bytes: the decimal value, a text starting with "failed: ", or "changed by the save". The test
 * slot compares that with the expected outcome and, for accepted numbers, also looks for the
 * digits in the saved file.
 */
#include "services/storage/storage_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace storage_samples;

namespace {

// The compact text of `record` with the value of `key` replaced by the JSON number `number`.
QByteArray withNumber(const Json& record, const char* key, const QByteArray& number)
{
    // The number is spliced in as text, since a Json number might not hold the values beyond 64
    // bits exactly. The marker is replaced together with its quotes: "port":"@number@" becomes
    // "port":18446744073709551616, a number and not a string.
    Json changed = record;
    changed[key] = "@number@";
    return encode(changed).replace("\"@number@\"", number);
}

} // namespace

// Integer fields hold whatever a signed 64-bit number holds, through a load, a save and a load of
// the real files; a number beyond that fails its file like a value of the wrong type.
class TestStorageWideIntegers : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();
    // Declared before the service that works in it, so that even without cleanup the directory is
    // destroyed last.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<StorageService> storage_;

    QString path(const QString& name) const { return QDir(dir_->path()).filePath(name); }

    // Writes the file holding `number` in `key`, loads it and returns the field as read (or, when
    // the load fails, "failed: " and the message), then saves what was read and checks that the
    // file holds the number and reads the same again.
    QByteArray roundTrip(const QString& file, const char* key, const QByteArray& number)
    {
        // Must be in place before the first load: for logs and profiles a failed load shows up as
        // an empty list, and the reason is found only in the captured error output.
        DiagnosticsCapture capture;
        // An empty message stands for a load that did not throw; the captured error lines, joined
        // with "|", then take its place.
        const auto failed = [&capture](const QString& message) -> QByteArray {
            return QByteArray("failed: ") + (message.isEmpty() ? capture.err().join(u'|') : message).toUtf8();
        };
        if (file == StorageService::logsFileName()) {
            writeBytes(path(file),
                       "[" + withNumber(log(QStringLiteral("1"), QStringLiteral("t")).toJson(), key, number) + "]");
            const QList<ExecutionLog> logs = waitForTask(storage_->loadLogs());
            if (logs.isEmpty()) {
                return failed({});
            }
            // Saving a second log makes the service write the file again with the first one in it.
            // The new log is expected in front, which puts the log under test at index 1 of 2.
            waitForTask(storage_->saveLog(log(QStringLiteral("2"), QStringLiteral("t"))));
            const QList<ExecutionLog> again = waitForTask(storage_->loadLogs());
            if (again.size() != 2 || again[1].exitCode() != logs[0].exitCode()) {
                return "changed by the save";
            }
            return QByteArray::number(*logs[0].exitCode());
        }
        if (file == StorageService::tasksFileName()) {
            writeBytes(path(file),
                       "{\"version\":1,\"tasks\":[" + withNumber(task(QStringLiteral("a")).toJson(), key, number) +
                           "]}");
            // Chooses the getter that matches the key under test; any key other than retryCount is
            // taken as retryInterval.
            const auto field = [key](const Task& t) {
                return qstrcmp(key, "retryCount") == 0 ? t.retryCount() : t.retryInterval();
            };
            QList<Task> tasks;
            try {
                tasks = waitForTask(storage_->loadTasks());
            } catch (const AppException& e) {
                return failed(e.message());
            }
            waitForTask(storage_->saveTasks(tasks));
            // value(0) gives a default-made task when the reload comes back empty, where indexing
            // would be out of range.
            if (field(waitForTask(storage_->loadTasks()).value(0)) != field(tasks[0])) {
                return "changed by the save";
            }
            return QByteArray::number(field(tasks[0]));
        }
        if (file == StorageService::sshProfilesFileName()) {
            writeBytes(path(file),
                       "{\"version\":1,\"profiles\":[" +
                           withNumber(profile(QStringLiteral("p")).toJson(), key, number) + "]}");
            const QList<SshProfile> profiles = waitForTask(storage_->loadSshProfiles());
            // As with logs, a rejected profile is seen as an empty list and not as an exception.
            if (profiles.isEmpty()) {
                return failed({});
            }
            waitForTask(storage_->saveSshProfiles(profiles));
            if (waitForTask(storage_->loadSshProfiles()).value(0).port() != profiles[0].port()) {
                return "changed by the save";
            }
            return QByteArray::number(profiles[0].port());
        }
        // Any other file name is taken as the settings file, which holds a single record and so
        // needs no surrounding array.
        writeBytes(path(file), withNumber(storage_samples::settings().toJson(), key, number));
        const auto field = [key](const Settings& s) {
            return qstrcmp(key, "version") == 0 ? s.version() : s.defaultTimeout();
        };
        // Optional so that the settings can be filled inside the try block and still be used after
        // it.
        std::optional<Settings> settings;
        try {
            settings = waitForTask(storage_->loadSettings());
        } catch (const AppException& e) {
            return failed(e.message());
        }
        waitForTask(storage_->saveSettings(*settings));
        if (field(waitForTask(storage_->loadSettings())) != field(*settings)) {
            return "changed by the save";
        }
        return QByteArray::number(field(*settings));
    }

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Qt Test calls this before each data row, so no row sees files left by another; a failed
    // check here skips the row.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        storage_ = std::make_unique<StorageService>(dir_->path(), cipher_);
    }

    void cleanup()
    {
        // The service goes first because destroying the QTemporaryDir removes the files it works
        // on.
        storage_.reset();
        dir_.reset();
    }

    void valuesSurviveLoadAndSave_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("expected"); // the value read, "wrong type" or "not positive"

        const QList<QPair<QString, QByteArray>> fields{
            {StorageService::logsFileName(), "exitCode"},
            {StorageService::tasksFileName(), "retryCount"},
            {StorageService::tasksFileName(), "retryInterval"},
            {StorageService::sshProfilesFileName(), "port"},
            {StorageService::settingsFileName(), "defaultTimeout"},
            {StorageService::settingsFileName(), "version"},
        };
        for (const auto& [file, key] : fields) {
            // Row names join key and case, such as "port largest", so a failure tells which field
            // broke.
            const auto row = [&](const char* name, const QByteArray& number, const QByteArray& expected) {
                QTest::addRow("%s %s", key.constData(), name) << file << key << number << expected;
            };
            // The settings' own check refuses a time limit below zero before the record is read.
            const auto negative = [&key](const QByteArray& number) {
                return key == "defaultTimeout" ? QByteArray("not positive") : number;
            };
            // This and the next row are the same 32 bits read two ways: 3221225477 - 4294967296 =
            // -1073741819. A field cut to 32 bits would turn the first into the second.
            row("Windows status, unsigned", "3221225477", "3221225477");
            row("Windows status, signed", "-1073741819", negative("-1073741819"));
            // The first whole number a double cannot hold; a detour through double would give
            // 9007199254740992.
            row("2^53 + 1", "9007199254740993", "9007199254740993");
            row("largest", "9223372036854775807", "9223372036854775807");
            row("smallest", "-9223372036854775808", negative("-9223372036854775808"));
            // 2^63 still fits an unsigned 64-bit integer, so defaultTimeout passes the settings'
            // own check and fails on its type like the other fields. 2^64 in the next row is no
            // longer read as an integer, so for defaultTimeout that check refuses it although it
            // is above zero.
            row("largest + 1", "9223372036854775808", "wrong type");
            // Read as a fraction by the JSON reader.
            row("beyond unsigned 64 bits", "18446744073709551616", negative("wrong type"));
            row("below -2^64", "-18446744073709551617", negative("wrong type"));
        }
    }

    void valuesSurviveLoadAndSave()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, expected);

        const QByteArray read = roundTrip(file, key.constData(), number);
        if (expected == "wrong type") {
            // Only the part naming the key is searched for, because the text around it depends on
            // which file was loaded and how its failure is reported.
            QVERIFY2(read.startsWith("failed: ") && read.contains(QByteArray("\"" + key + "\" の値の型が不正です。")),
                     read.constData());
        } else if (expected == "not positive") {
            QCOMPARE(read,
                     QByteArray("failed: 設定ファイルの読み込みまたは解析に失敗しました: Exception: "
                                "defaultTimeout の値は正の整数である必要があります。"));
        } else {
            QCOMPARE(read, expected);
            // Reading back the right value is not enough: the file itself must hold the plain
            // digits, for example "port":9007199254740993, and not an exponent or a string.
            const QByteArray stored = readBytes(path(file));
            QVERIFY2(stored.contains(QByteArray("\"" + key + "\":" + number)), stored.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestStorageWideIntegers)
#include "test_storage_wide_integers.moc"
