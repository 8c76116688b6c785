// One program per data directory: the first start owns it, a later one asks the first to show its
// window and is told to end; other directories are independent, and a lock left behind by a
// crashed program does not block the next start.

#include "services/desktop/single_instance.h"
#include "utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void aSecondStartAsksTheFirstToShowItself()
    {
        QTemporaryDir data;
        SingleInstance first(data.path());
        QVERIFY(waitForTask(first.claim()));
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        SingleInstance second(data.path() + QStringLiteral("/"));
        QVERIFY(!waitForTask(second.claim()));
        QTRY_COMPARE(activations.size(), 1);

        // Another directory is another program.
        QTemporaryDir other;
        SingleInstance third(other.path());
        QVERIFY(waitForTask(third.claim()));
    }

    void theKeyIsTheSameForEverySpellingOfThePath()
    {
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkdir(QStringLiteral("sub")));
        const QString key = SingleInstance::keyFor(data.path());
        QCOMPARE(SingleInstance::keyFor(data.path() + QStringLiteral("/sub/..")), key);
        QCOMPARE(SingleInstance::keyFor(data.path() + QStringLiteral("/")), key);
        QVERIFY(SingleInstance::keyFor(data.filePath(QStringLiteral("sub"))) != key);
    }

    void aLockLeftByACrashedProgramIsTakenOver()
    {
        QTemporaryDir data;
        const QString folder = QDir(app_paths::configDirectory()).filePath(QStringLiteral("instances"));
        QVERIFY(QDir().mkpath(folder));
        // QLockFile's format: pid, application name, host name. No process has this pid.
        QFile stale(QDir(folder).filePath(SingleInstance::keyFor(data.path()) + QStringLiteral(".lock")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\ntikkaro\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        stale.close();

        SingleInstance instance(data.path());
        QVERIFY(waitForTask(instance.claim()));
    }

    void aRunningProgramThatCannotBeReachedStillEndsTheSecondStart()
    {
        // The lock is held but nobody listens (the first program is still starting): the second
        // start gives up after its contact limit instead of waiting forever.
        QTemporaryDir data;
        const QString folder = QDir(app_paths::configDirectory()).filePath(QStringLiteral("instances"));
        QVERIFY(QDir().mkpath(folder));
        QLockFile held(QDir(folder).filePath(SingleInstance::keyFor(data.path()) + QStringLiteral(".lock")));
        QVERIFY(held.tryLock(0));

        SingleInstance second(data.path());
        QVERIFY(!waitForTask(second.claim(std::chrono::milliseconds(300))));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
