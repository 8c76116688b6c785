/*
 * Runs GitService in throwaway directories and then inspects the result with separate git
 * commands, so the service's answers are checked against the repository itself. Its methods return
 * tasks, whose results the tests collect through waitForTask. A test usually gets an initialised
 * service from readyService, writes files below the data directory, commits, and compares commit
 * counts, subjects, tracked files or history. The fixture directory is replaced before each test
 * and each data row, while the isolated git configuration home serves the whole run. Environment
 * variables are process-wide, so a test that changes one depends on it being put back before the
 * next.
 */
#include "services/history/git_service.h"
#include "utils/app_exception.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/git_test_repository.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

using git_test::commitCount;
using git_test::headSubject;
using git_test::readFile;
using git_test::writeFile;

// The local side of the task-history repository: creating it, committing changes, listing a
// file's history and rolling a file back, each against the real git.
class TestGitService : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, unlike dir_, because the configuration set up once in
    // initTestCase points into it.
    QTemporaryDir home_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;

    // Only joins names and checks nothing, so it also serves for files expected to be absent and
    // for paths inside .git.
    QString path(const QString& name) const { return QDir(data_).filePath(name); }

    // A service whose repository has been created.
    std::unique_ptr<GitService> readyService()
    {
        // The repository is created only once git has been found. Without git the caller still
        // gets a service, but one with no repository behind it.
        auto service = std::make_unique<GitService>(data_);
        if (waitForTask(service->checkGitAvailability())) {
            waitForTask(service->initRepository());
        }
        return service;
    }

    // Asks git directly, bypassing the service. The comparisons below count on the text coming
    // back without a final line break, and on an empty string when git prints nothing.
    QString git(const QStringList& arguments) const { return git_test::output(data_, arguments); }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(home_.isValid());
        git_test::isolateConfiguration(home_.path());
        // Checked here because Qt Test runs none of the test functions once initTestCase has
        // failed or skipped.
        if (!git_test::available()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("git is not on the search path"));
        }
    }

    void init()
    {
        // Qt Test calls init before each data row as well, so no row sees the commits, hooks or
        // configuration of an earlier one.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Not there yet: creating the repository creates the folder.
        data_ = QDir(dir_->path()).filePath(QStringLiteral("data/Tikkaro"));
    }

    void cleanup()
    {
        // commitsHaveAnAuthor sets this for the whole process, naming a file inside dir_. cleanup
        // also runs after a failed test, so later git commands do not inherit a path to a deleted
        // file.
        qunsetenv("GIT_CONFIG_GLOBAL");
        dir_.reset();
    }

    void createsTheRepositoryWithItsExclusions()
    {
        const auto service = readyService();
        QVERIFY(service->isAvailable());
        QVERIFY(QFileInfo(path(QStringLiteral(".git"))).isDir());
        QCOMPARE(readFile(path(QStringLiteral(".gitignore"))), QByteArray("logs.json\n*.tmp\n"));
        // This first commit is part of the later counts too: after one successful commitChanges
        // the count is 2, not 1.
        QCOMPARE(commitCount(data_), 1);
        QCOMPARE(headSubject(data_), QStringLiteral("Initial commit"));
        QCOMPARE(git({QStringLiteral("ls-files")}), QStringLiteral(".gitignore"));

        // Logs, temporary files of atomic writes and set-aside damaged copies never enter it.
        writeFile(path(QStringLiteral("tasks.json")), "[]");
        writeFile(path(QStringLiteral("tasks/a.json")), "{}");
        writeFile(path(QStringLiteral("logs.json")), "[]");
        // A pattern without a slash matches at any depth, so "*.tmp" covers this file and the one
        // under tasks alike.
        writeFile(path(QStringLiteral("tasks.json.tmp")), "[");
        writeFile(path(QStringLiteral("tasks/a.json.tmp")), "{");
        writeFile(path(QStringLiteral("logs.json.damaged-20250301-091500")), "[{");
        writeFile(path(QStringLiteral("settings.json.damaged-20250301-091500")), "{");
        // The exclusion is written "/last_alive.json". The leading slash ties it to the top
        // folder, so the file of the same name under tasks is still committed.
        writeFile(path(QStringLiteral("last_alive.json")), "{}");
        writeFile(path(QStringLiteral("tasks/last_alive.json")), "{}");
        waitForTask(service->commitChanges(QStringLiteral("x")));
        QCOMPARE(
            git({QStringLiteral("ls-files")}).split(QLatin1Char('\n')),
            QStringList({QStringLiteral(".gitignore"),
                         QStringLiteral("tasks.json"),
                         QStringLiteral("tasks/a.json"),
                         QStringLiteral("tasks/last_alive.json")})); // only the data directory's own stamp is ours

        // A second start finds the repository and changes nothing.
        const QString exclude = path(QStringLiteral(".git/info/exclude"));
        // Read before the second initRepository, so that the comparison after it would reveal a
        // pattern appended twice.
        const QByteArray excludeBefore = readFile(exclude);
        waitForTask(service->initRepository());
        // The initial commit and "x". Another initial commit would make it 3.
        QCOMPARE(commitCount(data_), 2);
        QCOMPARE(readFile(exclude), excludeBefore);
        QCOMPARE(excludeBefore.count("*.damaged-*"), 1);
        QCOMPARE(excludeBefore.count("/last_alive.json"), 1);
    }

    void existingRepositoryKeepsItsFiles()
    {
        // git() runs inside the data directory, so the folder has to exist before git init can be
        // started there.
        QDir().mkpath(data_);
        git({QStringLiteral("init"), QStringLiteral("-q")});
        writeFile(path(QStringLiteral(".gitignore")), "custom\n");
        git({QStringLiteral("add"), QStringLiteral(".gitignore")});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("theirs")});

        const auto service = readyService();
        QCOMPARE(readFile(path(QStringLiteral(".gitignore"))), QByteArray("custom\n"));
        // Still the one commit made above: adopting a repository adds no "Initial commit" and
        // leaves the existing .gitignore as it is.
        QCOMPARE(commitCount(data_), 1);
        QCOMPARE(headSubject(data_), QStringLiteral("theirs"));

        // Damaged copies and the last-alive stamp stay out of a repository made before they were
        // excluded, too; an exclude file that names only the damaged copies gains the stamp.
        writeFile(path(QStringLiteral(".git/info/exclude")), "# theirs\n*.damaged-*");
        waitForTask(service->initRepository());
        QCOMPARE(readFile(path(QStringLiteral(".git/info/exclude"))),
                 QByteArray("# theirs\n*.damaged-*\n# Tikkaro's own state, not part of the task history\n/last_alive.json\n"));
        // The custom .gitignore names neither this file nor the stamp, so what keeps them out here
        // is .git/info/exclude alone.
        writeFile(path(QStringLiteral("tasks.json.damaged-20250301-091500")), "[");
        writeFile(path(QStringLiteral("last_alive.json")), "{}");
        writeFile(path(QStringLiteral("tasks.json")), "[]");
        waitForTask(service->commitChanges(QStringLiteral("x")));
        QCOMPARE(git({QStringLiteral("ls-files")}).split(QLatin1Char('\n')),
                 QStringList({QStringLiteral(".gitignore"), QStringLiteral("tasks.json")}));
    }

    void commitsHaveAnAuthor_data()
    {
        QTest::addColumn<QByteArray>("globalConfig");
        QTest::addColumn<QString>("author");
        // What user.name holds in the repository's own configuration afterwards. An empty string
        // means nothing was set there.
        QTest::addColumn<QString>("localName");

        QTest::newRow("none configured") << QByteArray() << QStringLiteral("Tikkaro <tikkaro@localhost>")
                                         << QStringLiteral("Tikkaro");
        QTest::newRow("configured for the user")
            << QByteArray("[user]\n\tname = Hanako\n\temail = hanako@example.invalid\n")
            << QStringLiteral("Hanako <hanako@example.invalid>") << QString();
        // Name and address are filled in separately: the name comes from the user's configuration
        // and only the missing address gets the fallback.
        QTest::newRow("name only") << QByteArray("[user]\n\tname = Hanako\n")
                                   << QStringLiteral("Hanako <tikkaro@localhost>") << QString();
    }

    void commitsHaveAnAuthor()
    {
        QFETCH(QByteArray, globalConfig);
        QFETCH(QString, author);
        QFETCH(QString, localName);

        // With no configuration to test, the variable stays unset instead of naming an empty file.
        if (!globalConfig.isEmpty()) {
            const QString file = QDir(dir_->path()).filePath(QStringLiteral("gitconfig"));
            writeFile(file, globalConfig);
            qputenv("GIT_CONFIG_GLOBAL", file.toUtf8());
        }
        // Has to follow the environment change, since creating the repository already makes a
        // commit that needs an author.
        const auto service = readyService();
        QCOMPARE(commitCount(data_), 1);
        writeFile(path(QStringLiteral("tasks/a.json")), "{}");
        waitForTask(service->commitChanges(QStringLiteral("x")));
        QCOMPARE(commitCount(data_), 2);
        QCOMPARE(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%an <%ae>")}), author);
        // Only what git could not find is set in the repository.
        QCOMPARE(git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("user.name")}), localName);
    }

    void commitsOnlyWhenSomethingChanged()
    {
        const auto service = readyService();
        writeFile(path(QStringLiteral("tasks/a.json")), "{\"name\":\"A\"}");
        waitForTask(service->commitChanges(QStringLiteral(u"タスク \"A\" の新規追加")));
        QCOMPARE(commitCount(data_), 2);
        // commitChanges puts "Auto-commit: " in front of the message. The quotes and the Japanese
        // text must reach git unchanged.
        QCOMPARE(headSubject(data_), QStringLiteral(u"Auto-commit: タスク \"A\" の新規追加"));

        waitForTask(service->commitChanges(QStringLiteral("nothing")));
        // Rewriting the same bytes touches the file but not its content, and git records content,
        // so there is nothing to commit.
        writeFile(path(QStringLiteral("tasks/a.json")), "{\"name\":\"A\"}");
        waitForTask(service->commitChanges(QStringLiteral("same content")));
        QCOMPARE(commitCount(data_), 2);

        // A deletion counts as a change, so what is staged must include files that have
        // disappeared, not just those present.
        QFile::remove(path(QStringLiteral("tasks/a.json")));
        waitForTask(service->commitChanges(QStringLiteral(u"タスク \"A\" の削除")));
        QCOMPARE(commitCount(data_), 3);
        QCOMPARE(headSubject(data_), QStringLiteral(u"Auto-commit: タスク \"A\" の削除"));
    }

    void overlappingCommitsAllLand()
    {
        const auto service = readyService();
        // A commit that takes a while, holding the index, as a slow disk or a hook would.
        const QString marker = QDir(dir_->path()).filePath(QStringLiteral("committing"));
        const QString hook = path(QStringLiteral(".git/hooks/pre-commit"));
        // The marker lies outside the data directory. Inside it, the marker would be an untracked
        // file and the final status check could not come out empty.
        writeFile(hook, QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 0.3\n").arg(marker).toUtf8());
        // Git ignores a hook that is not executable. The marker would then never appear and the
        // wait below would time out.
        QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        writeFile(path(QStringLiteral("tasks/a.json")), "{}");
        // A QCoro task starts running when it is called, so the commit is under way although
        // nothing waits for it yet.
        QCoro::Task<> first = service->commitChanges(QStringLiteral("one"));
        // Keeps the event loop running until the hook has started, which places the second call
        // within the first commit's 0.3 second pause.
        QTRY_VERIFY(QFileInfo::exists(marker));
        // Written while the first commit is already in its hook, so this file is left for the
        // second one.
        writeFile(path(QStringLiteral("tasks/b.json")), "{}");
        QCoro::Task<> second = service->commitChanges(QStringLiteral("two"));
        waitForTask(std::move(first));
        waitForTask(std::move(second));

        // Empty output means no file was left modified, staged or untracked, so neither commit was
        // lost to the index being held.
        QCOMPARE(git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
        // The log is newest first, so "two" above "one" shows that the commits landed in the order
        // of the calls.
        QCOMPARE(git({QStringLiteral("log"), QStringLiteral("-2"), QStringLiteral("--format=%s")}),
                 QStringLiteral("Auto-commit: two\nAuto-commit: one"));
    }

    void historyListsTheCommitsOfOneFile()
    {
        const auto service = readyService();
        // Neither a "|" in the author's name nor in the subject splits a field.
        git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ta|ro")});
        writeFile(path(QStringLiteral("tasks/a.json")), "1");
        waitForTask(service->commitChanges(QStringLiteral("first | with | bars")));
        writeFile(path(QStringLiteral("tasks/b.json")), "1");
        waitForTask(service->commitChanges(QStringLiteral("another task")));
        writeFile(path(QStringLiteral("tasks/a.json")), "2");
        waitForTask(service->commitChanges(QStringLiteral(u"タスク \"日本語\" の設定更新 (コマンド)")));

        const QList<GitHistoryItem> history = waitForTask(service->getHistory(QStringLiteral("tasks/a.json")));
        QCOMPARE(history.size(), 2);
        // Newest first. HEAD~1 is "another task", which touched only b.json, so the second entry
        // for a.json is HEAD~2.
        QCOMPARE(history[0].hash(), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        QCOMPARE(history[1].hash(), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~2")}));
        QCOMPARE(history[0].message(), QStringLiteral(u"Auto-commit: タスク \"日本語\" の設定更新 (コマンド)"));
        QCOMPARE(history[1].message(), QStringLiteral("Auto-commit: first | with | bars"));
        for (const GitHistoryItem& item : history) {
            QCOMPARE(item.author(), QStringLiteral("Ta|ro"));
            QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}$)"))
                         .match(item.date())
                         .hasMatch(),
                     qPrintable(item.date()));
        }
        // history[0] is HEAD, so git's own ISO form of that commit's author date must match it to
        // the character.
        QCOMPARE(history[0].date(),
                 git({QStringLiteral("log"),
                      QStringLiteral("-1"),
                      QStringLiteral("--format=%ad"),
                      QStringLiteral("--date=iso")}));

        // The Windows form of the path names the same file; a pattern is only a file name.
        QCOMPARE(waitForTask(service->getHistory(QStringLiteral("tasks\\a.json"))), history);
        // Taken as a git pathspec, the star would match both a.json and b.json and return their
        // commits.
        QVERIFY(waitForTask(service->getHistory(QStringLiteral("tasks/*.json"))).isEmpty());
        QVERIFY(waitForTask(service->getHistory(QStringLiteral("tasks/never.json"))).isEmpty());
    }

    // The flags of a whole list from one log: exactly the files whose own history is not empty.
    void pathsWithHistoryAgreeWithEachFilesHistory()
    {
        const auto service = readyService();
        // At this point the only commit holds .gitignore, so nothing under tasks has a history.
        QVERIFY(waitForTask(service->pathsWithHistory(QStringLiteral("tasks"))).isEmpty());
        // By default git prints names with quotes or non-ASCII letters in an escaped, quoted form.
        // The set must hold the real names, or looking up a path would miss them.
        const QStringList names{QStringLiteral("tasks/a.json"),
                                QStringLiteral("tasks/with \"quotes\" and spaces.json"),
                                QStringLiteral(u"tasks/日本語.json"),
                                QStringLiteral("tasks/gone.json")};
        for (const QString& name : names) {
            writeFile(path(name), "1");
        }
        writeFile(path(QStringLiteral("settings.json")), "{}");
        waitForTask(service->commitChanges(QStringLiteral("all")));
        // A deleted file keeps its history, so its name is still expected in the set.
        QVERIFY(QFile::remove(path(QStringLiteral("tasks/gone.json"))));
        waitForTask(service->commitChanges(QStringLiteral("one deleted")));
        writeFile(path(QStringLiteral("tasks/uncommitted.json")), "1");

        const QSet<QString> paths = waitForTask(service->pathsWithHistory(QStringLiteral("tasks")));
        // Equality also rules out extras: settings.json was committed but lies outside tasks, and
        // uncommitted.json is in no commit.
        QCOMPARE(paths, QSet<QString>(names.cbegin(), names.cend()));
        for (const QString& name : names + QStringList{QStringLiteral("tasks/uncommitted.json")}) {
            QCOMPARE(paths.contains(name), !waitForTask(service->getHistory(name)).isEmpty());
        }
    }

    void historyOfAnEmptyRepositoryIsEmpty()
    {
        QDir().mkpath(data_);
        git({QStringLiteral("init"), QStringLiteral("-q")});
        // initRepository is not called, so the branch has no commit at all. git log fails in that
        // state, and getHistory must answer with an empty list.
        GitService service(data_);
        QVERIFY(waitForTask(service.checkGitAvailability()));
        QVERIFY(waitForTask(service.getHistory(QStringLiteral("tasks/a.json"))).isEmpty());
    }

    void rollbackRestoresTheFileAndCommits()
    {
        const auto service = readyService();
        writeFile(path(QStringLiteral("tasks/a.json")), "old");
        waitForTask(service->commitChanges(QStringLiteral("one")));
        // Taken before the next commit moves HEAD, so it names the commit in which the file reads
        // "old".
        const QString oldHash = git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        writeFile(path(QStringLiteral("tasks/a.json")), "new");
        waitForTask(service->commitChanges(QStringLiteral("two")));

        waitForTask(service->rollbackToCommit(QStringLiteral("tasks/a.json"), oldHash));
        QCOMPARE(readFile(path(QStringLiteral("tasks/a.json"))), QByteArray("old"));
        // Initial commit, "one", "two" and the rollback. Going back adds a commit on top, so "two"
        // stays in the history.
        QCOMPARE(commitCount(data_), 4);
        QCOMPARE(headSubject(data_), QStringLiteral("Auto-commit: Rollback tasks/a.json to ") + oldHash);
        QCOMPARE(git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    }

    void rollbackFailures_data()
    {
        QTest::addColumn<QString>("hash");

        QTest::newRow("unknown commit") << QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QTest::newRow("commit without the file") << QStringLiteral("initial");
        // As a bare argument to git checkout, this and the next value would be read as options.
        // The first would discard the local edit, the second would start a new branch.
        QTest::newRow("option: force") << QStringLiteral("-f");
        QTest::newRow("option: new branch") << QStringLiteral("--orphan=elsewhere");
    }

    void rollbackFailures()
    {
        QFETCH(QString, hash);
        const auto service = readyService();
        if (hash == QLatin1String("initial")) {
            // HEAD is still the initial commit here, which holds .gitignore but no tasks/a.json.
            // After the commit below it would contain the file.
            hash = git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        }
        writeFile(path(QStringLiteral("tasks/a.json")), "kept");
        waitForTask(service->commitChanges(QStringLiteral("one")));
        // An uncommitted edit that a forced checkout would throw away.
        writeFile(path(QStringLiteral("tasks/a.json")), "edited");

        try {
            waitForTask(service->rollbackToCommit(QStringLiteral("tasks/a.json"), hash));
            QFAIL("the rollback did not fail");
        } catch (const AppException& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral(u"指定されたコミット状態への復元に失敗しました: ")),
                     qPrintable(e.message()));
            // Something must follow the fixed prefix, so that the message also carries a reason.
            QVERIFY(e.message().size() > QStringLiteral(u"指定されたコミット状態への復元に失敗しました: ").size());
        }
        // A failed rollback leaves no trace: the uncommitted edit survives, the count stays at the
        // initial commit plus "one", and no branch was created.
        QCOMPARE(readFile(path(QStringLiteral("tasks/a.json"))), QByteArray("edited"));
        QCOMPARE(commitCount(data_), 2);
        QCOMPARE(git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("elsewhere")}), QString());
    }

    void staysInsideTheDataDirectory()
    {
        // The data directory lies inside someone else's repository and has none of its own yet.
        const QString outer = dir_->path();
        // Git looks for a repository upwards through the parent folders, so a plain git command in
        // the data directory would find this one.
        git_test::run(outer, {QStringLiteral("init"), QStringLiteral("-q")});
        writeFile(QDir(outer).filePath(QStringLiteral("README")), "theirs");
        git_test::run(outer, {QStringLiteral("add"), QStringLiteral("README")});
        git_test::run(outer,
                      {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("theirs")});
        writeFile(path(QStringLiteral("tasks/a.json")), "{}");

        // Built directly, because readyService would at once create the repository whose absence
        // is being tested.
        GitService service(data_);
        QVERIFY(waitForTask(service.checkGitAvailability()));
        waitForTask(service.commitChanges(QStringLiteral("x")));
        QVERIFY(waitForTask(service.getHistory(QStringLiteral("tasks/a.json"))).isEmpty());
        QCOMPARE(commitCount(outer), 1);
        // With --quiet the exit code is 1 if anything is staged. This catches files added to the
        // outer index even when no commit followed, which the commit count would miss.
        QCOMPARE(git_test::run(outer, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")})
                     .exitCode,
                 0);

        // Once created, its own repository takes the files.
        waitForTask(service.initRepository());
        waitForTask(service.commitChanges(QStringLiteral("x")));
        QCOMPARE(waitForTask(service.getHistory(QStringLiteral("tasks/a.json"))).size(), 1);
        QCOMPARE(commitCount(outer), 1);
    }

    void withoutGitEverythingIsInert()
    {
        QTemporaryDir emptyFolder;
        const QByteArray searchPath = qgetenv("PATH");
        // Set up before the change and run on every return, including the early one of a failed
        // QVERIFY. Otherwise the tests after this one would find no git either.
        const auto restore = qScopeGuard([&] { qputenv("PATH", searchPath); });
        qputenv("PATH", emptyFolder.path().toUtf8());

        DiagnosticsCapture diagnostics;
        // Declared before the service, so it outlives the callback that holds a reference to it.
        QList<QString> errors;
        GitService service(data_);
        service.setErrorCallback([&](const QString& message) { errors.append(message); });
        QVERIFY(!waitForTask(service.checkGitAvailability()));
        QVERIFY(!service.isAvailable());
        waitForTask(service.initRepository());
        waitForTask(service.setRemote(QStringLiteral("https://example.invalid/repo.git")));
        waitForTask(service.commitChanges(QStringLiteral("x")));
        waitForTask(service.pushChanges());
        // A push without git must not be left queued either.
        QCOMPARE(service.pendingPushes(), 0);
        QVERIFY(waitForTask(service.getHistory(QStringLiteral("tasks/a.json"))).isEmpty());
        // Returns quietly here, whereas rollbackFailures expects an AppException when git is
        // present but refuses.
        waitForTask(service.rollbackToCommit(QStringLiteral("tasks/a.json"), QStringLiteral("0123abc")));
        QVERIFY(!waitForTask(service.testConnection(QDir(dir_->path()).filePath(QStringLiteral("remote.git")))));

        QVERIFY(!QFileInfo::exists(path(QStringLiteral(".git"))));
        QVERIFY(errors.isEmpty());
        QVERIFY(diagnostics.out().isEmpty());
        QVERIFY(diagnostics.err().isEmpty());
    }

    void historyItemJson()
    {
        const GitHistoryItem item(QStringLiteral("0123abcd"),
                                  QStringLiteral("Tikkaro"),
                                  QStringLiteral("2025-03-01 09:15:00 +0900"),
                                  QStringLiteral(u"Auto-commit: タスク \"A\" の削除"));
        const Json json = item.toJson();
        QStringList keys;
        for (const auto& [key, value] : json.items()) {
            keys.append(QString::fromStdString(key));
        }
        // The order counts, not just the names: an object that sorted its keys would list author
        // first.
        QCOMPARE(
            keys,
            QStringList(
                {QStringLiteral("hash"), QStringLiteral("author"), QStringLiteral("date"), QStringLiteral("message")}));
        QCOMPARE(QString::fromStdString(json["message"].get<std::string>()), item.message());
        QCOMPARE(GitHistoryItem::fromJson(json), item);
        // Erasing from a copy shows that a missing key is an error and is not read as an empty
        // date.
        Json incomplete = json;
        incomplete.erase("date");
        QVERIFY_THROWS_EXCEPTION(AppException, GitHistoryItem::fromJson(incomplete));
    }
};

// Supplies a QCoreApplication without a GUI, whose event loop the git processes and the timed
// waits need.
QTEST_GUILESS_MAIN(TestGitService)
#include "test_git_service.moc"
