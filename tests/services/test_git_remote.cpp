#include "services/history/git_runner.h"
#include "services/history/git_service.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/git_test_repository.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/recording_http_server.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;
using git_test::writeFile;

namespace {

const QString kPushFailed = QStringLiteral(u"リモートリポジトリへの同期に失敗しました: ");

// A server on 127.0.0.1 that accepts connections and never says a word: a remote that hangs.
class SilentServer : public QTcpServer
{
public:
    SilentServer() { listen(QHostAddress::LocalHost); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};

} // namespace

// The remote side of the task-history repository: the origin address, pushes in the background
// and their failures, and testing an address, against the real git and remotes on this machine.
class TestGitRemote : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;
    std::unique_ptr<GitService> service_;
    QStringList errors_;

    QString inDir(const QString& name) const { return QDir(dir_->path()).filePath(name); }
    QString git(const QStringList& arguments) const { return git_test::output(data_, arguments); }

    QString bareRepository(const QString& name) const
    {
        const QString path = inDir(name);
        git_test::run(dir_->path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), path});
        return path;
    }

    void commitAChange(const QByteArray& content = "{}")
    {
        writeFile(QDir(data_).filePath(QStringLiteral("tasks/a.json")), content);
        waitForTask(service_->commitChanges(QStringLiteral("change")));
    }

    QString originUrl() const
    {
        return git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(home_.isValid());
        git_test::isolateConfiguration(home_.path());
        if (!git_test::available()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("git is not on the search path"));
        }
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        data_ = inDir(QStringLiteral("data"));
        service_ = std::make_unique<GitService>(data_);
        errors_.clear();
        service_->setErrorCallback([this](const QString& message) { errors_.append(message); });
        QVERIFY(waitForTask(service_->checkGitAvailability()));
        waitForTask(service_->initRepository());
    }

    void cleanup()
    {
        QTRY_COMPARE(service_->pendingPushes(), 0);
        service_.reset();
        dir_.reset();
    }

    void setRemoteAddsOrReplacesOrigin_data()
    {
        QTest::addColumn<QStringList>("existing"); // name, address, name, address, ...
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("remotes");

        const QString url = QStringLiteral("https://example.invalid/tasks.git");
        QTest::newRow("no remote") << QStringList() << url << QStringList{QStringLiteral("origin")};
        QTest::newRow("origin already there")
            << QStringList{QStringLiteral("origin"), QStringLiteral("https://example.invalid/old.git")} << url
            << QStringList{QStringLiteral("origin")};
        QTest::newRow("only a name containing origin")
            << QStringList{QStringLiteral("my-origin"), QStringLiteral("https://example.invalid/other.git")} << url
            << QStringList{QStringLiteral("my-origin"), QStringLiteral("origin")};
        QTest::newRow("address beginning with a dash, added")
            << QStringList() << QStringLiteral("--mirror=fetch") << QStringList{QStringLiteral("origin")};
        QTest::newRow("address beginning with a dash, replacing")
            << QStringList{QStringLiteral("origin"), QStringLiteral("https://example.invalid/old.git")}
            << QStringLiteral("--push") << QStringList{QStringLiteral("origin")};
    }

    void setRemoteAddsOrReplacesOrigin()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, url);
        QFETCH(QStringList, remotes);

        for (qsizetype i = 0; i + 1 < existing.size(); i += 2) {
            git({QStringLiteral("remote"), QStringLiteral("add"), existing[i], existing[i + 1]});
        }
        waitForTask(service_->setRemote(url));
        QCOMPARE(git({QStringLiteral("remote")}).split(QLatin1Char('\n')), remotes);
        QCOMPARE(originUrl(), url);
        QCOMPARE(git({QStringLiteral("config"), QStringLiteral("--get-all"), QStringLiteral("remote.origin.url")}),
                 url);
        if (existing.size() >= 2 && existing[0] != QLatin1String("origin")) {
            QCOMPARE(git({QStringLiteral("remote"), QStringLiteral("get-url"), existing[0]}), existing[1]);
        }
    }

    void pushesToTheRemote_data()
    {
        QTest::addColumn<bool>("detached");
        QTest::addColumn<QString>("remoteBranch");

        QTest::newRow("current branch") << false << QString();
        QTest::newRow("detached head goes to main") << true << QStringLiteral("main");
    }

    void pushesToTheRemote()
    {
        QFETCH(bool, detached);
        QFETCH(QString, remoteBranch);

        DiagnosticsCapture diagnostics;
        const QString remote = bareRepository(QStringLiteral("remote.git"));
        waitForTask(service_->setRemote(remote));
        commitAChange();
        if (detached) {
            // The push names the branch "main", whichever commit is checked out.
            git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("main")});
            git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        } else {
            remoteBranch = git({QStringLiteral("branch"), QStringLiteral("--show-current")});
        }
        const QString ref = QStringLiteral("refs/heads/") + remoteBranch;

        waitForTask(service_->pushChanges());
        QTRY_COMPARE(service_->pendingPushes(), 0);
        QCOMPARE(git_test::output(remote, {QStringLiteral("rev-parse"), ref}),
                 git({QStringLiteral("rev-parse"), detached ? ref : QStringLiteral("HEAD")}));
        QVERIFY(errors_.isEmpty());
        QVERIFY(diagnostics.out().isEmpty());
        QVERIFY(diagnostics.err().isEmpty());

        // The next change follows its commit there.
        commitAChange("{\"v\":2}");
        waitForTask(service_->pushChanges());
        QTRY_COMPARE(service_->pendingPushes(), 0);
        QCOMPARE(git_test::output(remote, {QStringLiteral("rev-parse"), ref}),
                 git({QStringLiteral("rev-parse"), detached ? ref : QStringLiteral("HEAD")}));
        QVERIFY(errors_.isEmpty());
    }

    void failedPushIsReported_data()
    {
        QTest::addColumn<QString>("url");

        QTest::newRow("no repository there") << QStringLiteral("missing.git");
        QTest::newRow("no remote at all") << QString();
        QTest::newRow("refused connection, credentials in the address")
            << QStringLiteral("http://hanako:s3cret-token@127.0.0.1:1/tasks.git");
        QTest::newRow("address beginning with a dash") << QStringLiteral("--receive-pack=touch pwned");
    }

    void failedPushIsReported()
    {
        QFETCH(QString, url);

        DiagnosticsCapture diagnostics;
        if (!url.isEmpty()) {
            waitForTask(service_->setRemote(
                url.endsWith(QLatin1String(".git")) && !url.contains(QLatin1Char(':')) ? inDir(url) : url));
        }
        commitAChange();
        waitForTask(service_->pushChanges());
        QTRY_COMPARE(service_->pendingPushes(), 0);

        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(kPushFailed), qPrintable(errors_[0]));
        const QString error = errors_[0].mid(kPushFailed.size());
        QVERIFY(!error.isEmpty());
        QCOMPARE(error, error.trimmed());
        QCOMPARE(diagnostics.out(), QStringList{QStringLiteral("Git push failed: ") + error});
        for (const QString& line : diagnostics.out() + diagnostics.err() + errors_) {
            QVERIFY2(!line.contains(QLatin1String("s3cret")), qPrintable(line));
        }
        QVERIFY(!QFileInfo::exists(QDir(data_).filePath(QStringLiteral("pwned"))));
    }

    void hungRemoteIsEnded()
    {
        DiagnosticsCapture diagnostics;
        SilentServer server;
        QVERIFY(server.isListening());
        const QString url = QStringLiteral("git://127.0.0.1:%1/tasks.git").arg(server.serverPort());
        waitForTask(service_->setRemote(url));
        commitAChange();
        service_->setTimeLimit(500ms);

        waitForTask(service_->pushChanges());
        QTRY_COMPARE_WITH_TIMEOUT(service_->pendingPushes(), 0, 10000);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(kPushFailed), qPrintable(errors_[0]));
        QVERIFY2(errors_[0].contains(QStringLiteral(u"0.5 秒以内に終わらなかったため中止しました")),
                 qPrintable(errors_[0]));

        QVERIFY(!waitForTask(service_->testConnection(url)));
    }

    void neverAsksForCredentials()
    {
        // Every way git has of asking for a password points at a program that would answer.
        const QString marker = inDir(QStringLiteral("asked"));
        const QString askpass = inDir(QStringLiteral("askpass.sh"));
        writeFile(askpass, QStringLiteral("#!/bin/sh\ntouch '%1'\necho secret\n").arg(marker).toUtf8());
        QFile::setPermissions(askpass, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString globalConfig = inDir(QStringLiteral("gitconfig"));
        writeFile(globalConfig, QStringLiteral("[core]\n\taskPass = %1\n").arg(askpass).toUtf8());
        const auto restore = qScopeGuard([] {
            for (const char* name : {"GIT_ASKPASS", "SSH_ASKPASS", "GIT_CONFIG_GLOBAL"}) {
                qunsetenv(name);
            }
        });
        qputenv("GIT_ASKPASS", askpass.toUtf8());
        qputenv("SSH_ASKPASS", askpass.toUtf8());
        qputenv("GIT_CONFIG_GLOBAL", globalConfig.toUtf8());

        RecordingHttpServer server;
        QVERIFY(server.start());
        RecordingHttpServer::Reply unauthorised;
        unauthorised.status = 401;
        unauthorised.extraHeaders = {{QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"tasks\"")}};
        server.setDefaultReply(unauthorised);
        const QString url = server.url(QStringLiteral("/tasks.git"));

        DiagnosticsCapture diagnostics;
        QVERIFY(!waitForTask(service_->testConnection(url)));
        waitForTask(service_->setRemote(url));
        commitAChange();
        waitForTask(service_->pushChanges());
        QTRY_COMPARE(service_->pendingPushes(), 0);

        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(errors_.size(), 1);
        QVERIFY(!QFileInfo::exists(marker));
    }

    void testConnection_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("reachable");

        QTest::newRow("bare repository") << QStringLiteral("remote.git") << true;
        QTest::newRow("no repository there") << QStringLiteral("missing.git") << false;
        QTest::newRow("refused connection") << QStringLiteral("http://127.0.0.1:1/tasks.git") << false;
        QTest::newRow("option: upload-pack") << QStringLiteral("--upload-pack=touch {marker}") << false;
        QTest::newRow("option: help") << QStringLiteral("-h") << false;
    }

    void testConnection()
    {
        QFETCH(QString, url);
        QFETCH(bool, reachable);

        // Run from inside a repository with a remote, an option alone would be enough to run a
        // command against that remote.
        waitForTask(service_->setRemote(bareRepository(QStringLiteral("remote.git"))));
        const QString previousDirectory = QDir::currentPath();
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previousDirectory); });
        QDir::setCurrent(data_);
        const QString marker = inDir(QStringLiteral("marker"));
        if (url.endsWith(QLatin1String(".git")) && !url.contains(QLatin1Char(':'))) {
            url = inDir(url);
        }
        url.replace(QLatin1String("{marker}"), marker);
        QCOMPARE(waitForTask(service_->testConnection(url)), reachable);
        QVERIFY(!QFileInfo::exists(marker));
    }

    void credentialsAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("masked");

        QTest::newRow("user and token")
            << QStringLiteral("fatal: unable to access 'https://hanako:ghp_abc@github.com/h/t.git/': 403")
            << QStringList() << QStringLiteral("fatal: unable to access 'https://***@github.com/h/t.git/': 403");
        QTest::newRow("token as user name")
            << QStringLiteral("remote: https://ghp_abc@example.com/x rejected") << QStringList()
            << QStringLiteral("remote: https://***@example.com/x rejected");
        QTest::newRow("at sign inside the password") << QStringLiteral("https://u:p@ss@host/x and more")
                                                     << QStringList() << QStringLiteral("https://***@host/x and more");
        QTest::newRow("without the scheme, from the known address")
            << QStringLiteral("fatal: unable to look up u:s3cret@example.com (port 9418)")
            << QStringList{QStringLiteral("git://u:s3cret@example.com/tasks.git")}
            << QStringLiteral("fatal: unable to look up ***@example.com (port 9418)");
        QTest::newRow("nothing to hide") << QStringLiteral("fatal: 'git@example.com:h/t.git' does not appear to be a "
                                                           "git repository, see https://example.com/help")
                                         << QStringList{QStringLiteral("git@example.com:h/t.git")}
                                         << QStringLiteral("fatal: 'git@example.com:h/t.git' does not appear to be a "
                                                           "git repository, see https://example.com/help");
    }

    void credentialsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, addresses);
        QFETCH(QString, masked);
        QCOMPARE(GitRunner::maskCredentials(text, addresses), masked);
    }
};

QTEST_GUILESS_MAIN(TestGitRemote)
#include "test_git_remote.moc"
