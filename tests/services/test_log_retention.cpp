#include "services/storage/storage_log_reader.h"
#include "services/storage/storage_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace storage_samples;

Q_DECLARE_METATYPE(LogRetention)

namespace {

const DateTime kNow = DateTime::fromLocal(2025, 3, 10, 12, 0);

ExecutionLog logAt(const QString& id, const QString& taskId, const DateTime& startedAt)
{
    ExecutionLog::Fields f;
    f.id = id;
    f.taskId = taskId;
    f.startedAt = startedAt;
    f.finishedAt = startedAt.addMilliseconds(800);
    f.exitCode = 0;
    f.stdoutText = QStringLiteral("出力 ") + id;
    f.status = ExecutionStatus::success;
    return ExecutionLog(std::move(f));
}

DateTime hoursAgo(qint64 hours)
{
    return kNow.addSeconds(-3600 * hours);
}

// The stored logs every case starts from, newest first: five of A, two of B, one of C.
QList<ExecutionLog> storedLogs()
{
    return {logAt(QStringLiteral("a5"), QStringLiteral("A"), hoursAgo(12)),
            logAt(QStringLiteral("b2"), QStringLiteral("B"), hoursAgo(24)),
            logAt(QStringLiteral("a4"), QStringLiteral("A"), hoursAgo(48)),
            logAt(QStringLiteral("a3"), QStringLiteral("A"), hoursAgo(5 * 24)),
            logAt(QStringLiteral("c1"), QStringLiteral("C"), hoursAgo(6 * 24)),
            logAt(QStringLiteral("b1"), QStringLiteral("B"), hoursAgo(7 * 24)),
            logAt(QStringLiteral("a2"), QStringLiteral("A"), hoursAgo(8 * 24)),
            logAt(QStringLiteral("a1"), QStringLiteral("A"), hoursAgo(9 * 24))};
}

// The log a run of A saves now.
ExecutionLog newLog()
{
    return logAt(QStringLiteral("a6"), QStringLiteral("A"), kNow);
}

// "a6 a5 b2" as a list.
QStringList names(const char* text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

QStringList ids(const QList<ExecutionLog>& logs)
{
    QStringList result;
    for (const ExecutionLog& l : logs) {
        result.append(l.id());
    }
    return result;
}

// The logs of `logs` with the given ids, in their order.
QList<ExecutionLog> only(const QList<ExecutionLog>& logs, const QStringList& kept)
{
    QList<ExecutionLog> result;
    for (const ExecutionLog& l : logs) {
        if (kept.contains(l.id())) {
            result.append(l);
        }
    }
    return result;
}

QList<PrunedLog> prunedOf(const QList<ExecutionLog>& logs, const QStringList& kept)
{
    QList<PrunedLog> result;
    for (const ExecutionLog& l : logs) {
        if (!kept.contains(l.id())) {
            result.append(PrunedLog{l.taskId(), l.startedAt()});
        }
    }
    return result;
}

// Each task's newest log of `logs`.
QList<ExecutionLog> newestOfEachTask(const QList<ExecutionLog>& logs)
{
    QList<ExecutionLog> result;
    QStringList seen;
    for (const ExecutionLog& l : logs) {
        if (!seen.contains(l.taskId())) {
            seen.append(l.taskId());
            result.append(l);
        }
    }
    return result;
}

QString describe(const QList<PrunedLog>& pruned)
{
    QStringList parts;
    for (const PrunedLog& p : pruned) {
        parts.append(p.taskId + u'@' + p.startedAt.toIsoString());
    }
    return parts.join(u' ');
}

} // namespace

// The log retention of the storage: what a save and the start-up pass remove, by the index of a
// text the service knows and by reading a text it does not, and that what stays is the file's own
// bytes.
class TestLogRetention : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();
    std::unique_ptr<QTemporaryDir> dir_;

    QString logsPath() const { return QDir(dir_->path()).filePath(StorageService::logsFileName()); }

    std::unique_ptr<StorageService> storage()
    {
        auto service = std::make_unique<StorageService>(dir_->path(), cipher_);
        service->setClock([] { return kNow; });
        return service;
    }

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void cleanup() { dir_.reset(); }

    void pruning_data()
    {
        QTest::addColumn<LogRetention>("retention");
        QTest::addColumn<qint64>("hoursLater");      // the clock's now after the newest stored log's
        QTest::addColumn<QStringList>("keptBySave"); // a6 of A saved in front
        QTest::addColumn<QStringList>("keptAtStart");
        const QStringList all = ids(storedLogs());
        QTest::newRow("off") << LogRetention{} << qint64(0) << names("a6") + all << all;
        QTest::newRow("at most 2 per task")
            << LogRetention{2, 0} << qint64(0) << names("a6 a5 b2 c1 b1") << names("a5 b2 a4 c1 b1");
        QTest::newRow("at most 1 per task")
            << LogRetention{1, 0} << qint64(0) << names("a6 b2 c1") << names("a5 b2 c1");
        // B's two logs and C's one are within the limit and stay as they are.
        QTest::newRow("at most 3 per task: other tasks untouched")
            << LogRetention{3, 0} << qint64(0) << names("a6 a5 b2 a4 c1 b1") << names("a5 b2 a4 a3 c1 b1");
        QTest::newRow("a limit above every task's count")
            << LogRetention{100, 0} << qint64(0) << names("a6") + all << all;
        // C's only log is six days old and stays: it is C's newest.
        QTest::newRow("none older than 3 days")
            << LogRetention{0, 3} << qint64(0) << names("a6 a5 b2 a4 c1") << names("a5 b2 a4 c1");
        // a3 is exactly five days old: not older than five days.
        QTest::newRow("none older than 5 days: the boundary stays")
            << LogRetention{0, 5} << qint64(0) << names("a6 a5 b2 a4 a3 c1") << names("a5 b2 a4 a3 c1");
        // A day on, every stored log is older than a day. At start each task's newest stays; once
        // a6 is saved, a5 is no longer A's newest and goes too.
        QTest::newRow("none older than a day, a day on: each task's newest stays")
            << LogRetention{0, 1} << qint64(24) << names("a6 b2 c1") << names("a5 b2 c1");
        QTest::newRow("both limits") << LogRetention{2, 3} << qint64(0) << names("a6 a5 b2 c1") << names("a5 b2 a4 c1");
        QTest::newRow("an age limit before any log") << LogRetention{0, 30} << qint64(0) << names("a6") + all << all;
        QTest::newRow("an age limit beyond any date")
            << LogRetention{0, INT64_MAX} << qint64(0) << names("a6") + all << all;
    }

    // Every case four ways: a save after the logs were loaded (from the index) and one without a
    // load (reading the file); the start-up pass after a load and without one. All give the same
    // file, the compact text of the logs kept, and say which logs went. A stricter pass afterwards
    // shows the service's picture of the new text is right.
    void pruning()
    {
        QFETCH(LogRetention, retention);
        QFETCH(qint64, hoursLater);
        QFETCH(QStringList, keptBySave);
        QFETCH(QStringList, keptAtStart);
        const QList<ExecutionLog> stored = storedLogs();
        QList<ExecutionLog> withNew{newLog()};
        withNew.append(stored);

        for (const char* way : {"save after load", "save without load", "start after load", "start without load"}) {
            const QString wayName = QString::fromLatin1(way);
            dir_ = std::make_unique<QTemporaryDir>();
            writeBytes(logsPath(), logsFile(stored));
            std::unique_ptr<StorageService> service = storage();
            const DateTime now = kNow.addSeconds(3600 * hoursLater);
            service->setClock([now] { return now; });
            if (wayName.endsWith(u"after load")) {
                QCOMPARE(waitForTask(service->loadLogs()).size(), stored.size());
            }
            const bool save = wayName.startsWith(u"save");
            DiagnosticsCapture capture;
            const QList<PrunedLog> pruned =
                save ? waitForTask(service->saveLog(newLog(), retention)) : waitForTask(service->pruneLogs(retention));
            QCOMPARE(capture.err(), QStringList());
            const QList<ExecutionLog> before = save ? withNew : stored;
            const QStringList kept = save ? keptBySave : keptAtStart;
            QVERIFY2(pruned == prunedOf(before, kept), qPrintable(wayName + u": " + describe(pruned)));
            QVERIFY2(readBytes(logsPath()) == logsFile(only(before, kept)), qPrintable(wayName));
            QCOMPARE(ids(waitForTask(storage()->loadLogs())), kept);
            QCOMPARE(entries(dir_->path()), QStringList{StorageService::logsFileName()});

            const QList<ExecutionLog> newest = newestOfEachTask(only(before, kept));
            waitForTask(service->pruneLogs(LogRetention{1, 0}));
            QVERIFY2(readBytes(logsPath()) == logsFile(newest), qPrintable(wayName));
        }
    }

    // Pruning from the index copies the kept logs' bytes as they are, the spaces between them and
    // keys this version does not know included: nothing is parsed and written again. When nothing
    // goes, the save is the plain copy of the whole old text behind the new log.
    void keptLogsAreCopiedAsTheyWere_data()
    {
        QTest::addColumn<LogRetention>("retention");
        QTest::addColumn<QString>("newTask");
        QTest::addColumn<QList<int>>("kept"); // of the stored elements A, B, A, C (newest first)

        QTest::newRow("nothing goes") << LogRetention{5, 30} << QStringLiteral("A") << QList<int>{0, 1, 2, 3};
        QTest::newRow("one in the middle goes") << LogRetention{2, 0} << QStringLiteral("A") << QList<int>{0, 1, 3};
        QTest::newRow("the first goes") << LogRetention{1, 0} << QStringLiteral("A") << QList<int>{1, 3};
        QTest::newRow("two apart go") << LogRetention{1, 0} << QStringLiteral("B") << QList<int>{0, 3};
        QTest::newRow("the last goes") << LogRetention{1, 0} << QStringLiteral("C") << QList<int>{0, 1};
    }

    void keptLogsAreCopiedAsTheyWere()
    {
        QFETCH(LogRetention, retention);
        QFETCH(QString, newTask);
        QFETCH(QList<int>, kept);

        Json first = logAt(QStringLiteral("1"), QStringLiteral("A"), hoursAgo(3)).toJson();
        first["fromANewerVersion"] = Json::array({1, 2});
        const QList<ExecutionLog> stored{ExecutionLog::fromJson(first),
                                         logAt(QStringLiteral("2"), QStringLiteral("B"), hoursAgo(4)),
                                         logAt(QStringLiteral("3"), QStringLiteral("A"), hoursAgo(5)),
                                         logAt(QStringLiteral("4"), QStringLiteral("C"), hoursAgo(6))};
        const QList<QByteArray> elements{
            json::dump(first, 2), encode(stored[1].toJson()), encode(stored[2].toJson()), encode(stored[3].toJson())};
        const QList<QByteArray> separators{" ,\n  ", " , ", "\n,\t"}; // after elements 0, 1, 2
        QByteArray content = "[\n  " + elements[0];
        for (int i = 1; i < elements.size(); ++i) {
            content += separators[i - 1] + elements[i];
        }
        content += "\n]";
        writeBytes(logsPath(), content);

        const std::unique_ptr<StorageService> service = storage();
        QCOMPARE(waitForTask(service->loadLogs()).size(), 4);
        const ExecutionLog added = logAt(QStringLiteral("new"), newTask, kNow);
        const QList<PrunedLog> pruned = waitForTask(service->saveLog(added, retention));
        QCOMPARE(pruned.size(), elements.size() - kept.size());

        QByteArray expected = "[" + encode(added.toJson());
        if (kept.size() == elements.size()) {
            expected += "," + content.mid(1);
        } else {
            // Each kept element comes with the separator that followed the one kept before it.
            for (int k = 0; k < kept.size(); ++k) {
                expected += (k > 0 ? separators[kept[k - 1]] : QByteArray(",")) + elements[kept[k]];
            }
            expected += "]";
        }
        QCOMPARE(readBytes(logsPath()), expected);
        QList<ExecutionLog> now{added};
        for (int k : kept) {
            now.append(stored[k]);
        }
        QCOMPARE(ids(waitForTask(storage()->loadLogs())), ids(now));

        // The pass that follows works on the text just written.
        waitForTask(service->pruneLogs(LogRetention{1, 0}));
        QCOMPARE(ids(waitForTask(storage()->loadLogs())), ids(newestOfEachTask(now)));
    }

    // The reader places every element, also where a brace falls on the edge of the blocks the file
    // is read in and where an element is longer than a block.
    void elementsArePlacedAcrossBlocks_data()
    {
        QTest::addColumn<qint64>("firstLength"); // the first element's length in bytes
        constexpr qint64 kBlock = qint64(1) << 20;
        QTest::newRow("small") << qint64(300);
        QTest::newRow("the next opening brace is a block's last byte") << kBlock - 3;
        QTest::newRow("the next opening brace is a block's first byte") << kBlock - 2;
        QTest::newRow("the closing brace is a block's last byte") << kBlock - 1;
        QTest::newRow("the closing brace is a block's first byte") << kBlock;
        QTest::newRow("longer than two blocks") << 2 * kBlock + 17;
    }

    void elementsArePlacedAcrossBlocks()
    {
        QFETCH(qint64, firstLength);
        const ExecutionLog probe = logAt(QStringLiteral("1"), QStringLiteral("A"), hoursAgo(1));
        const qint64 bare = encode(probe.toJson()).size() - probe.stdoutText().toUtf8().size();
        ExecutionLog::Fields f = probe.fields();
        f.stdoutText = QString(firstLength - bare, u'x');
        const QList<ExecutionLog> logs{ExecutionLog(f),
                                       logAt(QStringLiteral("2"), QStringLiteral("B"), hoursAgo(2)),
                                       logAt(QStringLiteral("3"), QStringLiteral("A"), hoursAgo(3))};
        const QByteArray content = logsFile(logs);
        QCOMPARE(encode(logs[0].toJson()).size(), firstLength);
        writeBytes(logsPath(), content);

        QFile file(logsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<storage_format::ElementSpan> spans;
        const storage_format::PlacedLogSink sink = [&spans](ExecutionLog&&, const storage_format::ElementSpan& span) {
            spans.append(span);
        };
        storage_format::readLogs(file, logsPath(), sink);
        QCOMPARE(spans.size(), logs.size());
        for (int i = 0; i < logs.size(); ++i) {
            QVERIFY2(content.mid(spans[i].offset, spans[i].length) == encode(logs[i].toJson()),
                     qPrintable(QString::number(i)));
        }

        // And the save that prunes copies exactly those bytes.
        const std::unique_ptr<StorageService> service = storage();
        QCOMPARE(waitForTask(service->loadLogs()).size(), 3);
        QCOMPARE(waitForTask(service->pruneLogs(LogRetention{1, 0})).size(), 1);
        QCOMPARE(readBytes(logsPath()), logsFile(logs.mid(0, 2)));
    }

    // A logs file that cannot be read is never pruned: the start-up pass leaves it alone, and the
    // next save sets it aside whole, as it does without retention.
    void damagedLogsAreSetAsideNotPruned()
    {
        QList<ExecutionLog> logs = storedLogs();
        QByteArray content = logsFile(logs);
        content.replace("\"status\":\"success\"}]", "\"status\":\"sxccess\"}]");
        writeBytes(logsPath(), content);
        const std::unique_ptr<StorageService> service = storage();
        DiagnosticsCapture capture;
        QVERIFY(waitForTask(service->loadLogs()).isEmpty());
        QCOMPARE(capture.err().size(), 1);

        QVERIFY(waitForTask(service->pruneLogs(LogRetention{1, 1})).isEmpty());
        QCOMPARE(readBytes(logsPath()), content);
        QCOMPARE(entries(dir_->path()), QStringList{StorageService::logsFileName()});

        QVERIFY(waitForTask(service->saveLog(newLog(), LogRetention{1, 1})).isEmpty());
        QCOMPARE(readBytes(logsPath()), logsFile({newLog()}));
        const QStringList copies = QDir(dir_->path()).entryList({QStringLiteral("logs.json.damaged-*")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(QDir(dir_->path()).filePath(copies[0])), content);
    }

    // A file someone else replaced after the load is read again by the start-up pass: what the
    // service knew of the old text says nothing about the new one.
    void aFileChangedAfterTheLoadIsReadAgain()
    {
        const QList<ExecutionLog> stored = storedLogs();
        writeBytes(logsPath(), logsFile(stored.mid(0, 2)));
        const std::unique_ptr<StorageService> service = storage();
        QCOMPARE(waitForTask(service->loadLogs()).size(), 2);
        writeBytes(logsPath(), logsFile(stored));

        const QList<PrunedLog> pruned = waitForTask(service->pruneLogs(LogRetention{1, 0}));
        const QStringList kept = names("a5 b2 c1");
        QVERIFY(pruned == prunedOf(stored, kept));
        QCOMPARE(readBytes(logsPath()), logsFile(only(stored, kept)));
    }

    // A long session at a limit: every save after the first few drops the oldest log of its task,
    // and the file always holds each task's newest logs and nothing else.
    void manySavesStayAtTheLimit()
    {
        const std::unique_ptr<StorageService> service = storage();
        QVERIFY(waitForTask(service->loadLogs()).isEmpty());
        QList<ExecutionLog> saved;
        for (int i = 0; i < 40; ++i) {
            const ExecutionLog l = logAt(QString::number(i), QStringLiteral("T%1").arg(i % 3), kNow.addSeconds(i));
            const QList<PrunedLog> pruned = waitForTask(service->saveLog(l, LogRetention{3, 0}));
            saved.prepend(l);
            if (i < 9) {
                QVERIFY(pruned.isEmpty());
            } else {
                const ExecutionLog& dropped = saved[9];
                QVERIFY(pruned == (QList<PrunedLog>{PrunedLog{dropped.taskId(), dropped.startedAt()}}));
            }
        }
        QCOMPARE(readBytes(logsPath()), logsFile(saved.mid(0, 9)));
    }
};

QTEST_GUILESS_MAIN(TestLogRetention)
#include "test_log_retention.moc"
