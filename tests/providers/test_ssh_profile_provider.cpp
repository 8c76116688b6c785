#include "providers/ssh_profile_provider.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

class TestSshProfileProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void sshProfilesAreSavedAndDeletingMovesTasksToLocal()
    {
        LoadedAppState f;
        SshProfileProvider& profiles = f.state.profiles;
        QSignalSpy changed(&profiles, &SshProfileProvider::profilesChanged);
        SshProfileProvider::SshProfileInput input;
        input.id = QStringLiteral("p1");
        input.name = QStringLiteral("server");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        input.password = QStringLiteral("secret");
        waitForTask(profiles.createOrUpdateSshProfile(input));
        QCOMPARE(f.scheduler.cipher.decrypt(*profiles.sshProfiles()[0].encryptedPassword()), QStringLiteral("secret"));

        // An update with the password left empty removes it.
        input.password.clear();
        waitForTask(profiles.createOrUpdateSshProfile(input));
        QFile file(f.dataPath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("encryptedPassword"));
        QCOMPARE(profiles.sshProfiles().size(), 1);
        QCOMPARE(changed.size(), 2);

        auto remoteFields = LoadedAppState::cronTask(QStringLiteral("r1")).fields();
        remoteFields.runTarget = RunTarget::ssh;
        remoteFields.sshProfileId = QStringLiteral("p1");
        waitForTask(f.state.tasks.createTask(Task(remoteFields)));
        remoteFields.id = QStringLiteral("r2");
        waitForTask(f.state.tasks.createTask(Task(remoteFields)));
        const int commits = f.state.commitSubjects().size();
        QSignalSpy taskChanges(&f.state.tasks, &TaskProvider::taskChanged);

        waitForTask(profiles.deleteSshProfile(QStringLiteral("p1")));
        QVERIFY(profiles.sshProfiles().isEmpty());
        QCOMPARE(changed.size(), 3);
        for (const Task& task : f.scheduler.storedTasks()) {
            QCOMPARE(task.runTarget(), RunTarget::local);
            QCOMPARE(task.sshProfileId(), std::nullopt);
        }
        QCOMPARE(f.state.commitSubjects().size(), commits);
        QCOMPARE(taskChanges.size(), 2);
        QCOMPARE(f.state.tasks.task(QStringLiteral("r2"))->runTarget(), RunTarget::local);
    }

    void unreadableProfilesFileIsNotSilentlyReplaced()
    {
        const QByteArray damaged("{\"version\":1,\"profiles\":[{\"id\":\"p1\"}]}");
        SchedulerFixture s;
        QFile broken(QDir(s.dir.path()).filePath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(damaged);
        broken.close();
        DiagnosticsCapture capture;
        AppStateFixture state(s);
        state.load();
        QVERIFY(state.profiles.sshProfiles().isEmpty());
        QCOMPARE(capture.err().filter(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ")).size(), 1);

        SshProfileProvider::SshProfileInput input;
        input.id = QStringLiteral("p2");
        input.name = QStringLiteral("new");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        waitForTask(state.profiles.createOrUpdateSshProfile(input));

        const QStringList copies =
            QDir(s.dir.path()).entryList({QStringLiteral("ssh_profiles.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        QCOMPARE(capture.err().filter(copies[0]).size(), 1);
        QCOMPARE(waitForTask(s.storage.loadSshProfiles()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSshProfileProvider)
#include "test_ssh_profile_provider.moc"
