/*
 * Drives the SSH profile provider through a temporary data directory and checks what it holds in
 * memory, what it writes to disk and how it treats the tasks that use a profile. The tests cover
 * encrypted credentials, the choice between keeping, replacing and removing them, the port limits,
 * deletion of a profile in use, and a profiles file that cannot be read. Each test builds its own
 * fixture, so no profile carries over from one to the next.
 */
#include "providers/ssh_profile_provider.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"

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
        // Decrypting with the fixture's cipher shows that the stored value is the typed password
        // in sealed form.
        QCOMPARE(f.scheduler.cipher.decrypt(*profiles.sshProfiles()[0].encryptedPassword()), QStringLiteral("secret"));

        // An update with the password left empty removes it.
        input.password.clear();
        waitForTask(profiles.createOrUpdateSshProfile(input));
        QFile file(f.dataPath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The key itself has to be gone from the file, not just left with an empty value.
        QVERIFY(!file.readAll().contains("encryptedPassword"));
        QCOMPARE(profiles.sshProfiles().size(), 1);
        // One signal for each save: the creation and the update. The deletion further down brings
        // the count to three.
        QCOMPARE(changed.size(), 2);

        auto remoteFields = LoadedAppState::cronTask(QStringLiteral("r1")).fields();
        remoteFields.runTarget = RunTarget::ssh;
        remoteFields.sshProfileId = QStringLiteral("p1");
        waitForTask(f.state.tasks.createTask(Task(remoteFields)));
        remoteFields.id = QStringLiteral("r2");
        waitForTask(f.state.tasks.createTask(Task(remoteFields)));
        // Taken after both tasks exist, so that the later comparison covers the deletion alone.
        const int commits = f.state.commitSubjects().size();
        QSignalSpy taskChanges(&f.state.tasks, &TaskProvider::taskChanged);

        QCOMPARE(profiles.tasksUsingProfile(QStringLiteral("p1")), 2);
        // The result is the number of tasks moved, which must agree with the two that
        // tasksUsingProfile counted just before.
        QCOMPARE(waitForTask(profiles.deleteSshProfile(QStringLiteral("p1"))), 2);
        QVERIFY(profiles.sshProfiles().isEmpty());
        QCOMPARE(changed.size(), 3);
        // These are the tasks as stored on disk; the provider's own copies are checked after the
        // loop, since either could be updated without the other.
        for (const Task& task : f.scheduler.storedTasks()) {
            QCOMPARE(task.runTarget(), RunTarget::local);
            QCOMPARE(task.sshProfileId(), std::nullopt);
            // Moved and switched off: it waits for the user instead of running here.
            QVERIFY(!task.enabled());
        }
        QVERIFY(!f.state.tasks.task(QStringLiteral("r1"))->enabled());
        QCOMPARE(profiles.tasksUsingProfile(QStringLiteral("p1")), 0);
        // Deleting the profile changes both tasks in storage, yet it must add no commit.
        QCOMPARE(f.state.commitSubjects().size(), commits);
        // One change signal for each moved task, r1 and r2.
        QCOMPARE(taskChanges.size(), 2);
        QCOMPARE(f.state.tasks.task(QStringLiteral("r2"))->runTarget(), RunTarget::local);
    }

    // The rows sit on both edges of the accepted range, 1 to 65535, and just past them. The
    // negative row also guards against narrowing: as an unsigned 16-bit number -22 would become
    // 65514 and look valid.
    void portOutsideItsRangeIsRefused_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("-22") << -22 << false;
        QTest::newRow("65536") << 65536 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("65535") << 65535 << true;
    }

    void portOutsideItsRangeIsRefused()
    {
        QFETCH(int, port);
        QFETCH(bool, accepted);
        LoadedAppState f;
        SshProfileProvider::SshProfileInput input;
        input.id = QStringLiteral("p1");
        input.name = QStringLiteral("server");
        input.host = QStringLiteral("127.0.0.1");
        input.port = port;
        input.username = QStringLiteral("me");
        input.password = QStringLiteral("secret");
        QString error;
        try {
            waitForTask(f.state.profiles.createOrUpdateSshProfile(input));
        } catch (const AppException& e) {
            error = e.message();
        }
        // The text stays empty unless an AppException is caught, so this ties success to the row's
        // flag. A refusal with an empty message would fail here too.
        QCOMPARE(error.isEmpty(), accepted);
        QCOMPARE(f.state.profiles.sshProfiles().size(), accepted ? 1 : 0);
        // A refused port must leave no trace: neither a profile in memory nor a file on disk.
        QCOMPARE(QFile::exists(f.dataPath(QStringLiteral("ssh_profiles.json"))), accepted);
        if (!accepted) {
            // The message has to name the upper limit, so the user learns what is allowed.
            QVERIFY2(error.contains(QStringLiteral("65535")), qPrintable(error));
            // The connection test must refuse the same input with an AppException. Reaching the
            // line after the call is the failure; the empty handler is the expected way out.
            try {
                waitForTask(f.state.profiles.testSshConnection(input));
                QFAIL("a connection test with an impossible port ran");
            } catch (const AppException&) {
            }
        }
    }

    // A screen does not get stored credentials back, so an update that keeps them must not need them.
    void keptCredentialsStayAsStoredAndOthersAreReplaced()
    {
        LoadedAppState f;
        SshProfileProvider& profiles = f.state.profiles;
        const SecretCipher& cipher = f.scheduler.cipher;
        SshProfileProvider::SshProfileInput input;
        input.id = QStringLiteral("p1");
        input.name = QStringLiteral("server");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        input.authType = AuthType::privateKey;
        input.privateKey = QStringLiteral("KEY-ONE");
        input.passphrase = QStringLiteral("phrase-one");
        waitForTask(profiles.createOrUpdateSshProfile(input));
        // Kept in its sealed form, because the later check compares the encrypted text itself: a
        // kept key must be carried over unchanged.
        const QString sealedKey = *profiles.sshProfiles()[0].encryptedPrivateKey();

        input.name = QStringLiteral("renamed");
        input.privateKey.clear();
        // With the key field empty, this flag is what separates keeping the stored key from
        // removing it.
        input.keepStoredPrivateKey = true;
        input.passphrase = QStringLiteral("phrase-two");
        input.keepStoredPassphrase = true; // typed text wins over keeping
        waitForTask(profiles.createOrUpdateSshProfile(input));
        const SshProfile kept = profiles.sshProfiles()[0];
        QCOMPARE(kept.name(), QStringLiteral("renamed"));
        QCOMPARE(*kept.encryptedPrivateKey(), sealedKey);
        QCOMPARE(cipher.decrypt(*kept.encryptedPassphrase()), QStringLiteral("phrase-two"));

        // Keeping for an id nothing is stored under keeps nothing.
        input.id = QStringLiteral("p2");
        // Both keep flags are still set from the previous step and the key is already empty. The
        // passphrase must be cleared too, or phrase-two would be saved as newly typed text for p2.
        input.passphrase.clear();
        waitForTask(profiles.createOrUpdateSshProfile(input));
        QCOMPARE(profiles.sshProfiles()[1].encryptedPrivateKey(), std::nullopt);
        QCOMPARE(profiles.sshProfiles()[1].encryptedPassphrase(), std::nullopt);

        // Without the flag an empty credential removes the stored one, as before.
        input.id = QStringLiteral("p1");
        // Only the key's flag is dropped. The profile is looked up at index 0 again because
        // updating p1 must not move it behind p2.
        input.keepStoredPrivateKey = false;
        input.privateKey.clear();
        waitForTask(profiles.createOrUpdateSshProfile(input));
        QCOMPARE(profiles.sshProfiles()[0].encryptedPrivateKey(), std::nullopt);
    }

    void unreadableProfilesFileIsNotSilentlyReplaced()
    {
        // Well-formed JSON, but its one profile has nothing except an id, so the failure lies in
        // the profile's content and not in the JSON syntax.
        const QByteArray damaged("{\"version\":1,\"profiles\":[{\"id\":\"p1\"}]}");
        SchedulerFixture s;
        QFile broken(QDir(s.dir.path()).filePath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(damaged);
        broken.close();
        // Starts before the state is built, so that the message logged while loading is caught.
        DiagnosticsCapture capture;
        AppStateFixture state(s);
        state.load();
        // A damaged file does not stop the start: loading completes with an empty list and a
        // single logged error.
        QVERIFY(state.profiles.sshProfiles().isEmpty());
        QCOMPARE(capture.err().filter(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ")).size(), 1);

        SshProfileProvider::SshProfileInput input;
        input.id = QStringLiteral("p2");
        input.name = QStringLiteral("new");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        // This save writes to the path of the damaged file, the moment at which its content could
        // be lost.
        waitForTask(state.profiles.createOrUpdateSshProfile(input));

        const QStringList copies =
            QDir(s.dir.path()).entryList({QStringLiteral("ssh_profiles.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, so whatever the file held can still be recovered by
        // hand.
        QCOMPARE(copy.readAll(), damaged);
        // The log names the copy exactly once, so the user can find it.
        QCOMPARE(capture.err().filter(copies[0]).size(), 1);
        // The new file loads normally and holds only p2; the damaged p1 entry is not merged into
        // it.
        QCOMPARE(waitForTask(s.storage.loadSshProfiles()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSshProfileProvider)
#include "test_ssh_profile_provider.moc"
