/*
 * Checks the export of execution logs as CSV and JSON, first as text and then as files. The layout
 * tests compare complete output, so a change in column order, key order, indentation or line ends
 * makes them fail. The file tests pass the exporter a folder and, where the name must be
 * predictable, a fixed clock; they wait for the export task and then read the result back from
 * disk. The last two cover a folder that cannot be created and the folder used when none is given.
 */
#include "utils/app_exception.h"
#include "utils/log_exporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Ends in a line feed, so rows can follow directly and an export without logs equals the header
// alone.
const QString kHeader =
    QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n");
// Carries microseconds on purpose: file names use milliseconds, so 1740000000123456 appears in
// them as 1740000000123.
const DateTime kExportTime = DateTime::fromMicrosecondsSinceEpoch(1'740'000'000'123'456);

Task makeTask(const QString& name)
{
    Task::Fields f;
    f.id = QStringLiteral("t1");
    f.name = name;
    f.command = QStringLiteral("echo hi");
    f.createdAt = DateTime::fromLocal(2025, 1, 1);
    f.updatedAt = f.createdAt;
    return Task(f);
}

// The run lasts 1,500,999 microseconds, which the CSV shows as 1500 milliseconds: the fraction is
// cut off, not rounded up to 1501.
ExecutionLog finishedLog(const QString& stdoutText = QStringLiteral("ok"), const QString& stderrText = QString())
{
    ExecutionLog::Fields f;
    f.id = QStringLiteral("l1");
    f.taskId = QStringLiteral("t1");
    f.startedAt = DateTime::fromLocal(2025, 3, 1, 9, 30, 0, 250000);
    f.finishedAt = f.startedAt.addMicroseconds(1'500'999);
    f.exitCode = 0;
    f.stdoutText = stdoutText;
    f.stderrText = stderrText;
    f.status = ExecutionStatus::success;
    return ExecutionLog(f);
}

// The end time and exit code stay unset. CSV then shows null as exit code and 0 as duration, JSON
// shows null for both fields. The output texts hold a line feed, quotes and a comma, so they need
// quoting in CSV and escaping in JSON.
ExecutionLog runningLog()
{
    ExecutionLog::Fields f;
    f.id = QStringLiteral("l2");
    f.taskId = QStringLiteral("t1");
    // Seven microseconds print as .000007, while the 250,000 of the finished log print as .250:
    // six decimals appear only when three are not enough.
    f.startedAt = DateTime::fromLocal(2025, 3, 1, 10, 0, 0, 7);
    f.stdoutText = QStringLiteral("line 1\nsaid \"hi\"");
    f.stderrText = QStringLiteral("warn, once");
    f.status = ExecutionStatus::running;
    return ExecutionLog(f);
}

// A file that cannot be opened reads as empty. The callers expect at least a header or "[]", so
// such a failure still shows up in their comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLogExporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void csvLayout()
    {
        // The later run comes first and must stay first: rows follow the order of the list, not
        // the start time.
        const QList<ExecutionLog> logs{runningLog(), finishedLog()};
        QCOMPARE(LogExporter::toCsv(logs, makeTask(QStringLiteral("夜間, バックアップ"))),
                 kHeader + QStringLiteral("2025-03-01T10:00:00.000007,\"夜間, バックアップ\",running,null,0,"
                                          "\"warn, once\",\"line 1\nsaid \"\"hi\"\"\"\n"
                                          "2025-03-01T09:30:00.250,\"夜間, バックアップ\",success,0,1500,,ok\n"));
    }

    void csvQuoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << QStringLiteral("all good") << QStringLiteral("all good");
        // An empty value stays bare between its commas and does not become a pair of quotes.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("Japanese") << QStringLiteral("完了しました") << QStringLiteral("完了しました");
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
        // Inner quotes are doubled before the whole value is wrapped, so say "x" grows by four
        // characters.
        QTest::newRow("quotes doubled") << QStringLiteral("say \"x\"") << QStringLiteral("\"say \"\"x\"\"\"");
        // Only commas, quotes and line breaks call for quoting.
        QTest::newRow("semicolon and tab stay") << QStringLiteral("a;\tb") << QStringLiteral("a;\tb");
    }

    void csvQuoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        // The value in each of the three quoted columns.
        const QString csv = LogExporter::toCsv({finishedLog(value, value)}, makeTask(value));
        QCOMPARE(csv,
                 kHeader + QStringLiteral("2025-03-01T09:30:00.250,") + field + QStringLiteral(",success,0,1500,") +
                     field + QLatin1Char(',') + field + QLatin1Char('\n'));
    }

    // QJsonDocument indents by four spaces and QJsonObject sorts its keys, so their plain output
    // would not match this layout of two spaces with id first. No line feed follows the closing
    // bracket.
    void jsonLayout()
    {
        QCOMPARE(LogExporter::toJson({runningLog()}),
                 QStringLiteral("[\n"
                                "  {\n"
                                "    \"id\": \"l2\",\n"
                                "    \"taskId\": \"t1\",\n"
                                "    \"startedAt\": \"2025-03-01T10:00:00.000007\",\n"
                                "    \"finishedAt\": null,\n"
                                "    \"exitCode\": null,\n"
                                "    \"stdout\": \"line 1\\nsaid \\\"hi\\\"\",\n"
                                "    \"stderr\": \"warn, once\",\n"
                                "    \"status\": \"running\"\n"
                                "  }\n"
                                "]"));
    }

    void noLogs()
    {
        QCOMPARE(LogExporter::toCsv({}, makeTask(QStringLiteral("n"))), kHeader);
        QCOMPARE(LogExporter::toJson({}), QStringLiteral("[]"));
    }

    void writesTheFile_data()
    {
        // Kept as int and cast back in the test, so the column does not need ExportFormat as a
        // meta type.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("taskName");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("csv, separators replaced") << static_cast<int>(ExportFormat::csv) << QStringLiteral("a/b:c")
                                                  << QStringLiteral("tikkaro_log_a_b_c_1740000000123.csv");
        // Nine forbidden characters give nine underscores; neighbours are not merged into one.
        QTest::newRow("json, every forbidden character")
            << static_cast<int>(ExportFormat::json) << QStringLiteral("\\/:*?\"<>|")
            << QStringLiteral("tikkaro_log_") + QString(9, QLatin1Char('_')) + QStringLiteral("_1740000000123.json");
        // Dots are kept, but without the slashes the name is a single file name and cannot climb
        // to a parent folder.
        QTest::newRow("no way out of the folder") << static_cast<int>(ExportFormat::csv) << QStringLiteral("../../etc")
                                                  << QStringLiteral("tikkaro_log_.._.._etc_1740000000123.csv");
        QTest::newRow("Japanese kept") << static_cast<int>(ExportFormat::json) << QStringLiteral("日次レポート")
                                       << QStringLiteral("tikkaro_log_日次レポート_1740000000123.json");
    }

    void writesTheFile()
    {
        QFETCH(int, format);
        QFETCH(QString, taskName);
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        // Not created here, so the exporter has to make the folder itself.
        const QString folder = dir.filePath(QStringLiteral("exports"));
        const LogExporter exporter(folder, [] { return kExportTime; });
        const QList<ExecutionLog> logs{runningLog(), finishedLog(QStringLiteral("出力"))};
        const Task task = makeTask(taskName);

        const QString path = waitForTask(exporter.exportToFile(static_cast<ExportFormat>(format), logs, task));

        // The returned path has native separators, which is why it is converted back before the
        // file is read.
        QCOMPARE(path, QDir::toNativeSeparators(folder + QLatin1Char('/') + fileName));
        // Also proves that no second file, such as a partly written one, is left beside the
        // export.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{fileName});
        const QString expected = static_cast<ExportFormat>(format) == ExportFormat::csv ? LogExporter::toCsv(logs, task)
                                                                                        : LogExporter::toJson(logs);
        // UTF-8 without byte-order mark.
        QCOMPARE(readFile(QDir::fromNativeSeparators(path)), expected.toUtf8());
    }

    void replacesAFileOfTheSameName()
    {
        QTemporaryDir dir;
        const LogExporter exporter(dir.path(), [] { return kExportTime; });
        const QString path = dir.filePath(QStringLiteral("tikkaro_log_n_1740000000123.json"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the two bytes that replace it, so any remainder of the old content would
        // show in the comparison.
        old.write(QByteArray(1000, 'x'));
        old.close();

        QCOMPARE(waitForTask(exporter.exportToFile(ExportFormat::json, {}, makeTask(QStringLiteral("n")))),
                 QDir::toNativeSeparators(path));
        QCOMPARE(readFile(path), QByteArray("[]"));
    }

    // A regular file stands where a parent folder would be needed, so creating the folder fails
    // whatever the user's permissions are. The error has to come out of the wait as an
    // AppException.
    void writeFailureReachesTheCaller()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const LogExporter exporter(blocker + QStringLiteral("/sub"));
        // Stays empty if nothing is thrown, which keeps a missing exception apart from one with an
        // empty message.
        std::optional<QString> failure;
        try {
            waitForTask(exporter.exportToFile(ExportFormat::csv, {}, makeTask(QStringLiteral("n"))));
        } catch (const AppException& e) {
            failure = e.message();
        }
        // QVERIFY returns from the test on failure, so the next line never dereferences an empty
        // optional.
        QVERIFY(failure);
        QVERIFY2(failure->contains(QDir::toNativeSeparators(blocker)), qPrintable(*failure));
    }

    void defaultFolderIsDownloads()
    {
        // The user's folders as the desktop names them (XDG user directories here).
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        // The checks below leave the function early when they fail, so only a guard restores the
        // environment on every path. Otherwise later code would keep using a home folder that has
        // been deleted.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            // qgetenv gives a null array for a variable that was not set; it is then removed again
            // rather than set to an empty value.
            savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config")));
        QFile dirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // A documents folder is listed as well, so picking the wrong one of the two would be
        // noticed.
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\nXDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"\n");
        dirs.close();
        // Both variables must be in place before the exporter looks up its default folder.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());

        const LogExporter exporter;
        const QString path = waitForTask(exporter.exportToFile(ExportFormat::csv, {}, makeTask(QStringLiteral("n"))));

        QCOMPARE(QFileInfo(path).absolutePath(), home.filePath(QStringLiteral("ダウンロード")));
        // This exporter runs on the real clock, so only the part of the name before the timestamp
        // can be checked.
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("tikkaro_log_n_")));
        QCOMPARE(readFile(path), kHeader.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestLogExporter)
#include "test_log_exporter.moc"
