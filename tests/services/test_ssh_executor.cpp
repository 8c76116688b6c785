#include "services/run/bounded_output.h"
#include "services/run/ssh_executor.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <optional>

#include "support/diagnostics_capture.h"
#include "support/fresh_config_directory.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/sshd_fixture.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

namespace {

const QString kFailurePrefix = QStringLiteral(u"SSH実行中に接続エラーまたは内部エラーが発生しました: ");

struct Run
{
    ExecutionLog log;
    QString streamedOut;
    QString streamedErr;
};

Task sshTask(const QString& command, std::optional<QString> workingDir = std::nullopt, EnvMap env = {})
{
    Task::Fields fields;
    fields.id = QStringLiteral("task-1");
    fields.name = QStringLiteral("remote");
    fields.command = command;
    fields.workingDir = std::move(workingDir);
    fields.encryptedEnv = std::move(env);
    fields.runTarget = RunTarget::ssh;
    fields.sshProfileId = QStringLiteral("profile-1");
    return Task(std::move(fields));
}

Run runOn(SshExecutor& executor, const SshProfile& profile, const Task& task, int timeoutSeconds = 30)
{
    Run run;
    run.log = waitForTask(executor.execute(
        task,
        profile,
        [&run](const QString& text, bool isError) { (isError ? run.streamedErr : run.streamedOut) += text; },
        timeoutSeconds));
    return run;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSshExecutor : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();
    SshdFixture server_;
    QTemporaryDir keyDir_;
    SshdFixture::KeyPair plainKey_;     // ed25519, OpenSSH form, no passphrase
    SshdFixture::KeyPair protectedKey_; // ed25519, OpenSSH form, passphrase
    SshdFixture::KeyPair pemEcdsaKey_;  // ECDSA, PEM form, passphrase
    SshdFixture::KeyPair pemRsaKey_;    // RSA, PEM form, no passphrase
    SshdFixture::KeyPair strangerKey_;  // not authorised
    const QString passphrase_ = QStringLiteral("correct horse battery");

    SshProfile passwordProfile(const QString& password) const
    {
        SshProfile::Fields fields;
        fields.id = QStringLiteral("profile-1");
        fields.name = QStringLiteral("fixture");
        fields.host = QStringLiteral("127.0.0.1");
        fields.port = server_.port();
        fields.username = server_.user();
        fields.authType = AuthType::password;
        fields.encryptedPassword = cipher_.encrypt(password);
        return SshProfile(std::move(fields));
    }
    SshProfile passwordProfile() const { return passwordProfile(server_.password()); }

    SshProfile keyProfile(const QByteArray& privateKey, std::optional<QString> passphrase) const
    {
        SshProfile::Fields fields;
        fields.id = QStringLiteral("profile-1");
        fields.name = QStringLiteral("fixture");
        fields.host = QStringLiteral("127.0.0.1");
        fields.port = server_.port();
        fields.username = server_.user();
        fields.authType = AuthType::privateKey;
        fields.encryptedPrivateKey = cipher_.encrypt(QString::fromUtf8(privateKey));
        if (passphrase) {
            fields.encryptedPassphrase = cipher_.encrypt(*passphrase);
        }
        return SshProfile(std::move(fields));
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        const QString unavailable = SshdFixture::unavailableReason();
        if (!unavailable.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(unavailable);
        }
        QVERIFY2(server_.start(), qPrintable(server_.error()));

        const QString dir = keyDir_.path();
        const auto generate = [&](const char* name, const char* type, const QString& passphrase, bool pem) {
            auto pair = SshdFixture::generateKeyPair(
                dir, QString::fromLatin1(name), QString::fromLatin1(type), passphrase, pem);
            return pair.value_or(SshdFixture::KeyPair{});
        };
        plainKey_ = generate("plain", "ed25519", {}, false);
        protectedKey_ = generate("protected", "ed25519", passphrase_, false);
        pemEcdsaKey_ = generate("pem_ecdsa", "ecdsa", passphrase_, true);
        pemRsaKey_ = generate("pem_rsa", "rsa", {}, true);
        strangerKey_ = generate("stranger", "ed25519", {}, false);
        for (const auto* key : {&plainKey_, &protectedKey_, &pemEcdsaKey_, &pemRsaKey_, &strangerKey_}) {
            QVERIFY(!key->privateKey.isEmpty());
        }
        QVERIFY(pemEcdsaKey_.privateKey.contains("ENCRYPTED"));
        QVERIFY(pemRsaKey_.privateKey.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
        for (const auto* key : {&plainKey_, &protectedKey_, &pemEcdsaKey_, &pemRsaKey_}) {
            QVERIFY(server_.authorizeKey(key->publicKey));
        }
    }

    void cleanupTestCase() { server_.stop(); }

    void runsTheCommandAndCapturesBothStreams_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<ExecutionStatus>("status");
        QTest::addColumn<int>("exitCode"); // -1: none
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        QTest::newRow("success") << QStringLiteral("echo hello") << ExecutionStatus::success << 0
                                 << QStringLiteral("hello\n") << QString();
        QTest::newRow("exit status 2, both streams")
            << QStringLiteral("echo out; echo err >&2; exit 2") << ExecutionStatus::failed << 2
            << QStringLiteral("out\n") << QStringLiteral("err\n");
        QTest::newRow("no output") << QStringLiteral("true") << ExecutionStatus::success << 0 << QString() << QString();
        QTest::newRow("non-ASCII") << QStringLiteral(u"echo 日本語の出力; echo エラー >&2") << ExecutionStatus::success
                                   << 0 << QStringLiteral(u"日本語の出力\n") << QStringLiteral(u"エラー\n");
        // 日 is E6 97 A5: its first byte leaves in one packet, the rest in a later one.
        QTest::newRow("character split across packets")
            << QStringLiteral("printf '\\346'; sleep 0.3; printf '\\227\\245\\n'") << ExecutionStatus::success << 0
            << QStringLiteral(u"日\n") << QString();
        QTest::newRow("split on standard error")
            << QStringLiteral("printf '\\343\\201' >&2; sleep 0.3; printf '\\202\\n' >&2") << ExecutionStatus::success
            << 0 << QString() << QStringLiteral(u"あ\n");
        QTest::newRow("bytes that are not UTF-8") << QStringLiteral("printf 'a\\377b\\n'") << ExecutionStatus::success
                                                  << 0 << QStringLiteral(u"a\uFFFDb\n") << QString();
        QTest::newRow("killed by a signal: no exit status")
            << QStringLiteral("echo before; kill -9 $$") << ExecutionStatus::failed << -1 << QStringLiteral("before\n")
            << QString();
    }

    void runsTheCommandAndCapturesBothStreams()
    {
        QFETCH(QString, command);
        QFETCH(ExecutionStatus, status);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), sshTask(command));
        QCOMPARE(run.log.stderrText(), err);
        QCOMPARE(run.log.stdoutText(), out);
        QCOMPARE(run.log.status(), status);
        QCOMPARE(run.log.exitCode(), exitCode < 0 ? std::nullopt : std::optional<int>(exitCode));
        QCOMPARE(run.streamedOut, out);
        QCOMPARE(run.streamedErr, err);

        QCOMPARE(run.log.taskId(), QStringLiteral("task-1"));
        QCOMPARE(QUuid::fromString(run.log.id()).version(), QUuid::Random);
        QVERIFY(run.log.finishedAt().has_value());
        QVERIFY(run.log.startedAt() <= *run.log.finishedAt());
    }

    void logsInWithKeys_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<std::optional<QString>>("passphrase");

        QTest::newRow("OpenSSH key, passphrase stored empty") << plainKey_.privateKey << std::optional(QString());
        QTest::newRow("OpenSSH key, no passphrase field") << plainKey_.privateKey << std::optional<QString>();
        QTest::newRow("OpenSSH key with passphrase") << protectedKey_.privateKey << std::optional(passphrase_);
        QTest::newRow("PEM ECDSA key with passphrase") << pemEcdsaKey_.privateKey << std::optional(passphrase_);
        QByteArray crlf = pemRsaKey_.privateKey;
        crlf.replace("\n", "\r\n");
        QTest::newRow("PEM RSA key with CR LF line ends") << crlf << std::optional(QString());
        QTest::newRow("a refused key, then an accepted one")
            << strangerKey_.privateKey + pemRsaKey_.privateKey << std::optional(QString());
    }

    void logsInWithKeys()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(std::optional<QString>, passphrase);
        const SshProfile profile = keyProfile(privateKey, passphrase);

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, profile, sshTask(QStringLiteral("whoami")));
        QCOMPARE(run.log.stderrText(), QString());
        QCOMPARE(run.log.status(), ExecutionStatus::success);
        QCOMPARE(run.log.stdoutText(), server_.user() + QLatin1Char('\n'));
        QVERIFY(waitForTask(executor.testConnection(profile)));
    }

    void refusedLoginsFailWithoutRevealingSecrets_data()
    {
        QTest::addColumn<SshProfile>("profile");
        QTest::addColumn<QByteArray>("secret");

        const QString wrongPassword = QStringLiteral("wrong-") + server_.password();
        QTest::newRow("wrong password") << passwordProfile(wrongPassword) << wrongPassword.toUtf8();
        QTest::newRow("key not authorised")
            << keyProfile(strangerKey_.privateKey, std::nullopt) << strangerKey_.privateKey.split('\n').value(2);
        QTest::newRow("wrong passphrase") << keyProfile(protectedKey_.privateKey, QStringLiteral("not the passphrase"))
                                          << QByteArray("not the passphrase");
        // Without a stored passphrase nothing may fall back to asking on a terminal.
        QTest::newRow("encrypted PEM key, no passphrase stored")
            << keyProfile(pemEcdsaKey_.privateKey, QString()) << pemEcdsaKey_.privateKey.split('\n').value(4);
        QTest::newRow("encrypted OpenSSH key, no passphrase stored")
            << keyProfile(protectedKey_.privateKey, std::nullopt) << protectedKey_.privateKey.split('\n').value(2);
        QTest::newRow("text that is no key") << keyProfile("not a key at all", std::nullopt) << QByteArray("not a key");
    }

    void refusedLoginsFailWithoutRevealingSecrets()
    {
        QFETCH(SshProfile, profile);
        QFETCH(QByteArray, secret);
        QVERIFY(secret.size() > 8);
        DiagnosticsCapture capture;

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, profile, sshTask(QStringLiteral("echo should not run")));
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QCOMPARE(run.log.exitCode(), std::nullopt);
        QCOMPARE(run.log.stdoutText(), QString());
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        QVERIFY(run.log.stderrText().endsWith(QLatin1Char('\n')));
        QCOMPARE(run.log.stderrText().count(QLatin1Char('\n')), 1);
        QCOMPARE(run.streamedErr, run.log.stderrText());
        QVERIFY(!waitForTask(executor.testConnection(profile)));

        const QString secretText = QString::fromUtf8(secret);
        QVERIFY(!run.log.stderrText().contains(secretText));
        QCOMPARE(capture.matching(secretText), QStringList());
    }

    // The right password, sealed under the suite's key, opens only with that key.
    void credentialsOpenOnlyUnderTheExecutorsKey()
    {
        const SecretCipher other(QByteArrayLiteral("another key, 32 characters long!"));
        SshExecutor executor(other);
        const Run run = runOn(executor, passwordProfile(), sshTask(QStringLiteral("echo should not run")));
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QCOMPARE(run.log.stdoutText(), QString());
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        QVERIFY(!waitForTask(executor.testConnection(passwordProfile())));
        SshExecutor right(cipher_);
        QVERIFY(waitForTask(right.testConnection(passwordProfile())));
    }

    void timeLimitClosesTheConnection_data()
    {
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("out");

        QTest::newRow("output before the limit is kept")
            << 1 << QStringLiteral("echo started; sleep 4; echo finished") << QStringLiteral("started\n");
        QTest::newRow("limit 0 closes at once") << 0 << QStringLiteral("sleep 4; echo finished") << QString();
    }

    void timeLimitClosesTheConnection()
    {
        QFETCH(int, timeoutSeconds);
        QFETCH(QString, command);
        QFETCH(QString, out);

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), sshTask(command), timeoutSeconds);
        QCOMPARE(run.log.stderrText(), QString());
        QCOMPARE(run.log.status(), ExecutionStatus::timeout);
        QCOMPARE(run.log.exitCode(), std::nullopt);
        QCOMPARE(run.log.stdoutText(), out);
        QCOMPARE(run.streamedOut, out);
    }

    // The remote command's input is at its end from the start: one that reads it does not wait
    // for the time limit.
    void standardInputIsEmpty_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("out");
        QTest::newRow("cat") << QStringLiteral("cat; echo done") << QStringLiteral("done\n");
        QTest::newRow("read") << QStringLiteral("read x; echo \"read $? [$x]\"") << QStringLiteral("read 1 []\n");
    }

    void standardInputIsEmpty()
    {
        QFETCH(QString, command);
        QFETCH(QString, out);
        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), sshTask(command), 3);
        QCOMPARE(run.log.stderrText(), QString());
        QCOMPARE(run.log.status(), ExecutionStatus::success);
        QCOMPARE(run.log.stdoutText(), out);
    }

    void connectionLostDuringTheCommandFails()
    {
        // The shell's parent is the server's process for this connection: killing it drops the
        // connection without any end of channel.
        SshExecutor executor(cipher_);
        const Run run = runOn(
            executor, passwordProfile(), sshTask(QStringLiteral("echo before; sleep 0.2; kill -9 $PPID; sleep 2")));
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QCOMPARE(run.log.exitCode(), std::nullopt);
        QCOMPARE(run.log.stdoutText(), QStringLiteral("before\n"));
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        QCOMPARE(run.streamedErr, run.log.stderrText());
    }

    void workingFolderAndVariablesStayLocal()
    {
        const QTemporaryDir localFolder;
        qputenv("TIKKARO_PROBE_OWN", "own");
        const auto restore = qScopeGuard([] { qunsetenv("TIKKARO_PROBE_OWN"); });
        EnvMap env;
        env.insert(QStringLiteral("TIKKARO_PROBE"), cipher_.encrypt(QStringLiteral("leaked")));
        const Task task = sshTask(
            QStringLiteral("pwd; echo \"${TIKKARO_PROBE-unset} ${TIKKARO_PROBE_OWN-unset}\""), localFolder.path(), env);

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), task);
        QCOMPARE(run.log.status(), ExecutionStatus::success);
        QCOMPARE(run.log.stdoutText(), server_.homeDirectory() + QStringLiteral("\nunset unset\n"));
    }

    void connectLimitEndsAServerThatNeverSpeaks()
    {
        // Accepts the TCP connection (the kernel does, queued) and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        SshProfile::Fields fields = passwordProfile().fields();
        fields.port = silent.serverPort();
        const SshProfile profile(fields);

        SshExecutor executor(cipher_, SshExecutor::IdGenerator([] { return QStringLiteral("id"); }), 1000ms);
        QElapsedTimer clock;
        clock.start();
        const Run run = runOn(executor, profile, sshTask(QStringLiteral("true")));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QCOMPARE(run.log.exitCode(), std::nullopt);
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        // It waited for the limit it was given, not for the standard one.
        QVERIFY2(elapsed >= 900 && elapsed < SshExecutor::kConnectLimit.count(), qPrintable(QString::number(elapsed)));

        QVERIFY(!waitForTask(executor.testConnection(profile, 1000ms)));
    }

    void closedPortFails()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        SshProfile::Fields fields = passwordProfile().fields();
        fields.port = port;
        const SshProfile profile(fields);

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, profile, sshTask(QStringLiteral("true")));
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        QVERIFY(!waitForTask(executor.testConnection(profile)));
    }

    void hostKeyIsRecordedAtFirstContact()
    {
        const FreshConfigDirectory config;
        QCOMPARE(SshExecutor::knownHostsFile(), config.knownHostsFile());
        QVERIFY(!QFile::exists(config.knownHostsFile()));
        DiagnosticsCapture capture;

        SshExecutor executor(cipher_);
        QCOMPARE(runOn(executor, passwordProfile(), sshTask(QStringLiteral("true"))).log.status(),
                 ExecutionStatus::success);
        const QByteArray recorded = readFile(config.knownHostsFile());
        const QByteArray expectedEntry =
            "[127.0.0.1]:" + QByteArray::number(server_.port()) + ' ' + server_.hostPublicKey();
        QVERIFY2(recorded.contains(expectedEntry), recorded.constData());
        QCOMPARE(capture.matching(QStringLiteral(u"のホスト鍵を記録しました")).size(), 1);

        // Known from now on: accepted, and not recorded again.
        QCOMPARE(runOn(executor, passwordProfile(), sshTask(QStringLiteral("true"))).log.status(),
                 ExecutionStatus::success);
        QVERIFY(waitForTask(executor.testConnection(passwordProfile())));
        QCOMPARE(readFile(config.knownHostsFile()), recorded);
        QCOMPARE(capture.matching(QStringLiteral(u"のホスト鍵を記録しました")).size(), 1);
    }

    void changedHostKeyIsRefused_data()
    {
        QTest::addColumn<QString>("recordedType");
        QTest::newRow("another key of the same type") << QStringLiteral("ed25519");
        QTest::newRow("a key of another type") << QStringLiteral("ecdsa");
    }

    void changedHostKeyIsRefused()
    {
        QFETCH(QString, recordedType);
        const FreshConfigDirectory config;
        const auto other =
            SshdFixture::generateKeyPair(keyDir_.path(), QStringLiteral("host_") + recordedType, recordedType);
        QVERIFY(other);
        const QByteArray entry = "[127.0.0.1]:" + QByteArray::number(server_.port()) + ' ' + other->publicKey + '\n';
        QFile file(config.knownHostsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry);
        file.close();

        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), sshTask(QStringLiteral("echo should not run")));
        QCOMPARE(run.log.status(), ExecutionStatus::failed);
        QCOMPARE(run.log.stdoutText(), QString());
        QVERIFY2(run.log.stderrText().startsWith(kFailurePrefix), qPrintable(run.log.stderrText()));
        QVERIFY2(run.log.stderrText().contains(QStringLiteral(u"ホスト鍵が記録済みの鍵と一致しません")),
                 qPrintable(run.log.stderrText()));
        QVERIFY(!waitForTask(executor.testConnection(passwordProfile())));
        // The recorded key stays as it was: a changed key is never written over it.
        QCOMPARE(readFile(config.knownHostsFile()), entry);
    }

    void eventLoopStaysFreeWhileRunsWait()
    {
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start();

        SshExecutor executor(cipher_);
        auto first = executor.execute(
            sshTask(QStringLiteral("sleep 1; echo first")), passwordProfile(), [](const QString&, bool) {}, 30);
        auto second = executor.execute(
            sshTask(QStringLiteral("sleep 1; echo second")), passwordProfile(), [](const QString&, bool) {}, 30);
        const ExecutionLog firstLog = waitForTask(std::move(first));
        const ExecutionLog secondLog = waitForTask(std::move(second));
        ticker.stop();

        QCOMPARE(firstLog.stdoutText(), QStringLiteral("first\n"));
        QCOMPARE(secondLog.stdoutText(), QStringLiteral("second\n"));
        // About fifty ticks fit into the remote second; a loop blocked by the connection gets none.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void largeOutputOnBothStreamsIsBoundedInTheLog()
    {
        // Both streams fill at once: reading one to its end first would stall the other.
        const int size = 3'000'000;
        const QString command =
            QStringLiteral("head -c %1 /dev/zero | tr '\\0' o & head -c %1 /dev/zero | tr '\\0' e >&2; wait").arg(size);
        SshExecutor executor(cipher_);
        const Run run = runOn(executor, passwordProfile(), sshTask(command));
        QCOMPARE(run.log.status(), ExecutionStatus::success);
        QCOMPARE(run.streamedOut, QString(size, QLatin1Char('o')));
        QCOMPARE(run.streamedErr, QString(size, QLatin1Char('e')));

        const qint64 kept = BoundedOutput::kDefaultHeadBytes + BoundedOutput::kDefaultTailBytes;
        const QString marker = BoundedOutput::omissionMarker(size - kept);
        QVERIFY(run.log.stdoutText().contains(marker));
        QVERIFY(run.log.stderrText().contains(marker));
        QCOMPARE(run.log.stdoutText().count(QLatin1Char('o')), kept);
        QCOMPARE(run.log.stderrText().count(QLatin1Char('e')), kept);
    }
};

QTEST_GUILESS_MAIN(TestSshExecutor)
#include "test_ssh_executor.moc"
