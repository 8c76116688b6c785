// The Linux recipes run for real, through the program's own executor, with a home folder of the
// test's own: the checks (monitoring, listing, auditing) as they are and with their threshold set
// past each side, and the recipes that change things against folders prepared for them, looking
// at what they changed and what they had to leave alone. Desktop notifications go to a stand-in
// notification server on a session bus of the test's own. A recipe whose tool this machine lacks
// must fail its run ("not found", exit 127), never pass as if it had checked something. Recipes
// that are not run here say why.

#include "data/preset_recipes.h"
#include "services/run/process_executor.h"
#include "services/storage/secret_cipher.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/private_dbus_daemon.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace Qt::StringLiterals;

namespace {

// What notify-send asks of the desktop's notification service, answered as a server would; every
// notification is kept.
class NotificationRecorder final : public QDBusVirtualObject
{
public:
    // The parts of a notification that rows compare. handleMessage fills summary and body by
    // position, so their order here matters; urgency keeps 1 when the sender gives no urgency
    // hint, which lets runs() treat such a notification as normal.
    struct Shown
    {
        QString summary;
        QString body;
        int urgency = 1; // 0 low, 1 normal, 2 critical
    };

    // QDBusVirtualObject requires this function. The empty string offers no description of the
    // interface; callers are answered by member name in handleMessage.
    QString introspect(const QString&) const override { return QString(); }

    // Returning true tells Qt D-Bus that the call was answered here. Returning false leaves it to
    // Qt, which replies with an error, so a member this recorder does not know fails at the caller
    // instead of hanging until a timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != u"org.freedesktop.Notifications"_s) {
            return false;
        }
        if (message.member() == u"GetServerInformation"_s) {
            // The list overload of createReply turns the four strings into four separate reply
            // arguments: name, vendor, version and the version of the notification specification.
            connection.send(message.createReply(QVariantList{u"recorder"_s, u"tests"_s, u"1"_s, u"1.2"_s}));
        } else if (message.member() == u"GetCapabilities"_s) {
            // The QStringList is wrapped in one QVariant so that the reply carries a single
            // argument, an array of strings. Passed as a QVariantList, its entries would become
            // separate arguments and the signature would be wrong.
            connection.send(message.createReply(QVariant(QStringList{u"body"_s})));
        } else if (message.member() == u"Notify"_s) {
            // Notify's arguments are, in order: application name, id to replace, icon, summary,
            // body, actions, hints, timeout. Hence 3 and 4 for the texts and 6 for the hints.
            // value() gives an empty QVariant for a position the call did not fill, so a short
            // call yields empty texts rather than an out-of-range access.
            const QVariantList arguments = message.arguments();
            Shown shown{arguments.value(3).toString(), arguments.value(4).toString()};
            // A map of variants arrives still packed as a QDBusArgument; qdbus_cast unpacks it.
            // The urgency hint is a byte on the wire, and toInt() widens it to the 0 to 2 that
            // runs() compares.
            const QVariantMap hints = qdbus_cast<QVariantMap>(arguments.value(6));
            if (hints.contains(u"urgency"_s)) {
                shown.urgency = hints.value(u"urgency"_s).toInt();
            }
            // The lock covers the append and the count read for the reply. The notification is
            // stored before the reply goes out, so a sender that waits for its answer has been
            // recorded by the time it exits, and runs() can collect the list right after the
            // command ends.
            QMutexLocker locker(&mutex_);
            shown_.append(shown);
            // The reply must be an unsigned id, and the specification does not allow 0. The size
            // after the append meets both: the first notification since the last take() gets 1,
            // the next 2. Ids start over after take(), as the list is emptied.
            connection.send(message.createReply(QVariant::fromValue(uint(shown_.size()))));
        } else {
            return false;
        }
        return true;
    }

    // Hands over what was recorded and leaves the list empty in one locked step, so no
    // notification is returned twice or lost between reading and clearing. runs() calls it before
    // a command to drop leftovers and after it to get that command's own notifications.
    QList<Shown> take()
    {
        QMutexLocker locker(&mutex_);
        return std::exchange(shown_, {});
    }

private:
    QMutex mutex_;
    QList<Shown> shown_;
};

// A home folder for one run, with the ways the rows prepare it.
class RecipeHome
{
public:
    // variables() points TMPDIR at this folder, so it has to exist before any tool of the
    // preparation or the recipe makes a temporary file. QTemporaryDir removes the whole tree when
    // the home goes out of scope.
    RecipeHome() { QDir(dir_.path()).mkpath(u"tmp"_s); }

    QString path(const QString& relative = QString()) const
    {
        // An empty argument means the home folder itself. Others are taken as relative to it;
        // QTemporaryDir::filePath does not accept absolute paths.
        return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }

    // Writes a file (making its folders), `days` old by its change and access times.
    void file(const QString& relative, const QByteArray& content = "x", int days = 0)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile out(path(relative));
        // A QVERIFY in these helpers only returns from the helper, not from the row's prepare
        // function, which carries on. The failure is still recorded, and runs() asks for it once
        // the preparation is over.
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(content), content.size());
        out.close();
        // Ageing has to wait until the file is closed, because writing out the buffered content
        // sets the change time to now again. With 0 days the file simply keeps the time of its
        // creation.
        if (days > 0) {
            age(relative, days);
        }
    }

    void folder(const QString& relative) { QVERIFY(QDir().mkpath(path(relative))); }

    // Moves the modification and access times back by whole days of 86400 seconds: 40 days is
    // 3456000 seconds before now. The inode's own status change time cannot be set and becomes
    // now. For a folder, call this after its entries are made, since adding an entry renews the
    // folder's modification time.
    void age(const QString& relative, int days)
    {
        const QByteArray local = QFile::encodeName(path(relative));
        timespec then{};
        then.tv_sec = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400;
        // The access time comes first and the modification time second; both get the same value.
        // AT_SYMLINK_NOFOLLOW below makes a symbolic link itself older, not the file it leads to.
        const timespec times[2] = {then, then};
        QVERIFY2(::utimensat(AT_FDCWD, local.constData(), times, AT_SYMLINK_NOFOLLOW) == 0, local.constData());
    }

    // chmod sets exactly these bits, whereas the mode of a newly created file is first reduced by
    // the umask. Rows that need group or world access therefore create the file and then call
    // this.
    void mode(const QString& relative, mode_t mode)
    {
        QVERIFY(::chmod(QFile::encodeName(path(relative)).constData(), mode) == 0);
    }

    // Returns an empty array both for an empty file and for one that cannot be opened, so
    // comparing with non-empty content also proves that the file exists. Use exists() where that
    // difference matters.
    QByteArray read(const QString& relative) const
    {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The whole tree below `relative`, as sorted relative paths (folders end with '/').
    QStringList tree(const QString& relative) const
    {
        // The result is sorted by character code, and expected lists must be written in that
        // order: '.' before capitals, capitals before small letters, as in .hidden.txt, README,
        // Sorted/, folder.d/. A folder that does not exist gives an empty list.
        QStringList entries;
        const QDir base(path(relative));
        // A std::function, because the lambda has to call itself by name. Hidden entries are
        // included so that leftovers starting with a dot show up, and System is needed to see
        // links that lead nowhere.
        std::function<void(const QString&)> walk = [&](const QString& folder) {
            const QFileInfoList infos =
                QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
            for (const QFileInfo& info : infos) {
                const QString name = base.relativeFilePath(info.filePath());
                // A link to a folder is listed like a file and not entered. Otherwise the walk
                // could leave the home, list the same files twice or circle through a link to a
                // parent folder.
                if (info.isDir() && !info.isSymLink()) {
                    entries.append(name + u'/');
                    walk(info.filePath());
                } else {
                    entries.append(name);
                }
            }
        };
        walk(base.path());
        entries.sort();
        return entries;
    }

    // Runs a program of the preparation (git, openssl, tar) with this home; its standard output.
    QString run(const QString& program, const QStringList& arguments, const QString& in = QString())
    {
        // Works with the same variables() the recipe will see, so git reads this home's .gitconfig
        // in both. The call blocks for at most 60 seconds. A program that cannot start, does not
        // end in time, crashes or exits with anything but 0 marks the test as failed.
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(in.isEmpty() ? path() : path(in));
        process.start(program, arguments);
        const bool ended = process.waitForFinished(60000);
        const QString said = QString::fromUtf8(process.readAllStandardOutput());
        const QByteArray errors = process.readAllStandardError();
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // qFail is called directly because QVERIFY contains a plain return, which does not
            // compile in a function that returns a QString. It records the failure and goes on, so
            // the caller still gets whatever output there was.
            QTest::qFail(qPrintable(program + u' ' + arguments.join(u' ') + u": "_s + QString::fromUtf8(errors)),
                         __FILE__,
                         __LINE__);
        }
        return said;
    }
    // The repository comes first here and last in run(). The output keeps its final newline, so
    // compare it with another git() result or with text that ends in \n.
    QString git(const QString& in, const QStringList& arguments) { return run(u"git"_s, arguments, in); }

    // A repository with one commit (file README.md), on branch main.
    void repository(const QString& relative)
    {
        // Call identity() first, so that the commit has the author these tests expect. The branch
        // is named outright because git's default name depends on configuration. The single commit
        // with the subject "first" is what rows later count or look for.
        folder(relative);
        git(relative, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
        file(relative + u"/README.md"_s, "# app\n");
        commitAll(relative, u"first"_s);
    }
    // add -A stages new, changed and deleted files alike. With nothing to commit git exits with an
    // error, which run() reports as a failure, so a row has to change a file before calling this.
    void commitAll(const QString& repository, const QString& subject)
    {
        git(repository, {u"add"_s, u"-A"_s});
        git(repository, {u"commit"_s, u"-q"_s, u"-m"_s, subject});
    }
    // Whoever commits in this home.
    void identity() { file(u".gitconfig"_s, "[user]\n\tname = Recipe Tester\n\temail = me@example.com\n"); }

    // What the recipe's command sees besides the test process's own variables: this home and its
    // folders, a private session bus, a fixed language for the tools' messages.
    QList<std::pair<QString, QString>> variables() const
    {
        // The one list behind both sides of a row: environment() uses it for the preparation, and
        // runs() encrypts it for the recipe. The XDG folders are set as well as HOME because
        // values inherited from the tester's session would lead outside this home. LC_ALL keeps
        // tool messages in the wording the patterns expect, and GIT_CONFIG_NOSYSTEM shuts out the
        // machine-wide git settings.
        return {{u"HOME"_s, path()},
                {u"XDG_DATA_HOME"_s, path(u".local/share"_s)},
                {u"XDG_CACHE_HOME"_s, path(u".cache"_s)},
                {u"XDG_CONFIG_HOME"_s, path(u".config"_s)},
                {u"XDG_STATE_HOME"_s, path(u".local/state"_s)},
                {u"TMPDIR"_s, path(u"tmp"_s)},
                {u"LC_ALL"_s, u"C.UTF-8"_s},
                {u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s}};
    }
    QProcessEnvironment environment() const
    {
        // Starts from the inherited environment so that PATH and the like remain, then replaces
        // the names listed in variables(). The private bus address is not among them; runs() adds
        // it for the recipe only.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : variables()) {
            environment.insert(name, value);
        }
        return environment;
    }

private:
    QTemporaryDir dir_;
};

// A run of a recipe and what it must come to.
struct Run
{
    // Looked up by exact text in the Linux presets; a title that matches none fails the test. Rows
    // name just the fields they need, and designated initializers must follow the order of
    // declaration here, so a new field's position matters to the rows that use it.
    QString title{};
    QStringList tools{}; // the programs the command calls on this path
    std::function<void(RecipeHome&)> prepare{};
    // Kept as text so that "0" is a real limit and an empty string means the recipe's own. A row
    // may set this only if the recipe's command starts with limit=N; because runs() fails
    // otherwise.
    QString limit{}; // replaces the threshold (limit=N) when given
    // Ignored when judge is set, or when one of the tools is not installed; in the latter case 127
    // is expected instead.
    int exitCode = 0;
    // For figures that depend on the machine, where no fixed exit code can be foreseen. The
    // pattern must match standard output, or the row fails before any code is compared.
    QString judge{};         // else: the exit code the figure printed decides (below)
    QStringList output{};    // patterns standard output matches (lines: ^ and $)
    QStringList notOutput{}; // patterns it does not match
    QStringList errors{};    // patterns standard error matches
    QString notified{};      // a notification with this summary; empty: none
    QString notifiedBody{};  // a pattern its body matches
    bool critical = false;   // shown as critical
    // Runs last, once exit code, output and notifications have been found right, while the home
    // still exists. It is not reached when a tool is not installed.
    std::function<void(RecipeHome&)> check{};
};

// For `judge`: a pattern that captures the figure the command printed and, second, its limit; the
// run must fail exactly when the figure reaches the limit. With one capture, a count: the run
// must fail exactly when it is above zero.
int judgedExitCode(const QRegularExpressionMatch& match)
{
    // With two captures the figure is compared with its limit: 91 against 90 gives 1, and so does
    // 90 against 90, while 89 gives 0. With one capture, a count of 0 gives 0 and a count of 3
    // gives 1. Reading doubles covers load averages such as 1.25 as well as whole percentages. The
    // caller has to make sure that the pattern matched.
    const double figure = match.captured(1).toDouble();
    if (match.lastCapturedIndex() >= 2) {
        return figure >= match.captured(2).toDouble() ? 1 : 0;
    }
    return figure > 0 ? 1 : 0;
}

// Steps back one day from the first of this month, which lands in the previous month whatever its
// length. On 15 March 2025 that is 1 March, then 28 February, giving 2025-02; in January it gives
// December of the year before.
QString lastMonth()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).addDays(-1).toString(u"yyyy-MM"_s);
}

// The date as the archive names carry it, without separators: 7 March 2025 becomes 20250307. The
// note rows use the ISO form with hyphens instead.
QString today()
{
    return QDate::currentDate().toString(u"yyyyMMdd"_s);
}

// A self-signed certificate that ends in `days` days, at ~/certs/server.crt.
void certificate(RecipeHome& home, int days)
{
    // openssl does not create the folder it writes to. The key is left without a passphrase
    // (-nodes) and the subject is given, so nothing prompts for input during the run. The rows use
    // 10 and 90 days, one on each side of the recipe's 30.
    home.folder(u"certs"_s);
    home.run(u"openssl"_s,
             {u"req"_s,
              u"-x509"_s,
              u"-newkey"_s,
              u"ed25519"_s,
              u"-nodes"_s,
              u"-subj"_s,
              u"/CN=recipe.test"_s,
              u"-days"_s,
              QString::number(days),
              u"-keyout"_s,
              home.path(u"certs/server.key"_s),
              u"-out"_s,
              home.path(u"certs/server.crt"_s)});
}

// Titles used by several rows. They are the key by which byTitle() finds the recipe, so they must
// stay character for character what the preset list says.
const QString kDiskUsage = u"ディスク使用率のしきい値監視"_s;
const QString kMemory = u"メモリ使用率のしきい値監視"_s;
const QString kLoad = u"ロードアベレージのしきい値監視"_s;
const QString kDiskAlert = u"ストレージ残量逼迫のアラート通知"_s;
const QString kRestart = u"長時間連続稼働マシンの再起動推奨通知"_s;

// Recipes not run here, and why.
const QMap<QString, QString>& notRun()
{
    // Keys are recipe titles. everyRecipeRunsOrSaysWhyNot() requires that each key is an existing
    // recipe and that no row runs it; the reasons are there for the reader and are not evaluated.
    static const QMap<QString, QString> reasons{
        {u"Docker未使用リソースの掃除"_s, u"prunes the machine's Docker engine"_s},
        {u"全Dockerコンテナの停止"_s, u"stops the machine's Docker containers"_s},
        {u"aptパッケージリストの更新"_s, u"needs root and the network, and changes the machine's package lists"_s},
        {u"systemdジャーナルの容量制限"_s, u"deletes the machine's journal files"_s},
        {u"朝の作業アプリ一括起動"_s, u"starts desktop applications"_s},
    };
    return reasons;
}

const QList<std::pair<QByteArray, Run>>& runRows()
{
    // Built once, on the first call, and kept for the whole process. runs_data() hands out
    // positions in this list and runs() looks them up again, so both must see the same unchanging
    // order, and references to a row stay valid throughout.
    static const QList<std::pair<QByteArray, Run>> rows{
        // ---- Developer housekeeping ----
        {"git gc packs the loose objects",
         {.title = u"Gitリポジトリの最適化"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // Two commits leave several loose objects behind, so the check can tell a
                  // repository that was packed from one that was left as it was.
                  home.identity();
                  home.repository(u"Projects/my-app"_s);
                  home.file(u"Projects/my-app/src/main.c"_s, "int main(void) { return 0; }\n");
                  home.commitAll(u"Projects/my-app"_s, u"second"_s);
              },
          .check =
              [](RecipeHome& home) {
                  const QString counts = home.git(u"Projects/my-app"_s, {u"count-objects"_s, u"-v"_s});
                  // count-objects prints one "name: value" per line. The newline or the start of
                  // the text in front keeps "count: 0" from matching inside another name. No loose
                  // objects alone would not prove packing, hence the second test that at least one
                  // pack exists.
                  QVERIFY2(counts.contains(u"\ncount: 0\n"_s) || counts.startsWith(u"count: 0\n"_s),
                           qPrintable(counts));
                  QVERIFY2(!counts.contains(u"packs: 0\n"_s), qPrintable(counts));
              }}},
        {"git gc without the project folder fails",
         {.title = u"Gitリポジトリの最適化"_s, .tools = {u"git"_s}, .exitCode = 128}},
        {"fetch updates every repository",
         {.title = u"全プロジェクトのGitリモート一括フェッチ"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // The clone is made before the second upstream commit, so its origin/main is one
                  // commit behind and only a fetch can bring it level. The notes folder is not a
                  // repository; the recipe has to pass over it without naming it.
                  home.identity();
                  home.repository(u"upstream"_s);
                  home.folder(u"Projects"_s);
                  home.git(u"Projects"_s, {u"clone"_s, u"-q"_s, home.path(u"upstream"_s), u"app"_s});
                  home.file(u"Projects/notes/todo.txt"_s);
                  home.file(u"upstream/CHANGES"_s, "new\n");
                  home.commitAll(u"upstream"_s, u"upstream change"_s);
              },
          .output = {u"^== app$"_s},
          .notOutput = {u"notes"_s},
          .check =
              [](RecipeHome& home) {
                  // Compares the clone's remote-tracking branch with upstream's main. The clone's
                  // own main is not looked at, since a fetch leaves it where it was.
                  QCOMPARE(home.git(u"Projects/app"_s, {u"rev-parse"_s, u"origin/main"_s}),
                           home.git(u"upstream"_s, {u"rev-parse"_s, u"main"_s}));
              }}},
        {"fetch without a Projects folder fails",
         {.title = u"全プロジェクトのGitリモート一括フェッチ"_s, .exitCode = 2}},
        {"merged branches go, the others stay",
         {.title = u"マージ済みGitブランチのクリーンアップ"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // develop, feature-done and current all point at main's only commit, so all
                  // three count as merged. The check expects just feature-done to go: main and
                  // develop are kept although merged, current is checked out, and feature-wip has
                  // a commit of its own.
                  const QString repo = u"Projects/my-app"_s;
                  home.identity();
                  home.repository(repo);
                  for (const QString& branch : {u"develop"_s, u"feature-done"_s, u"current"_s})
                      home.git(repo, {u"branch"_s, branch});
                  home.git(repo, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature-wip"_s});
                  home.file(repo + u"/wip.txt"_s);
                  home.commitAll(repo, u"work in progress"_s);
                  // Leaves feature-wip again, so that it survives because it is unmerged and not
                  // because it is the checked-out branch.
                  home.git(repo, {u"checkout"_s, u"-q"_s, u"current"_s});
              },
          .check =
              [](RecipeHome& home) {
                  // for-each-ref prints bare names in sorted order, without the asterisk that git
                  // branch puts before the current one, so the result can be compared as a plain
                  // list.
                  const QString branches = home.git(
                      u"Projects/my-app"_s, {u"for-each-ref"_s, u"--format=%(refname:short)"_s, u"refs/heads"_s});
                  QCOMPARE(branches.split(u'\n', Qt::SkipEmptyParts),
                           (QStringList{u"current"_s, u"develop"_s, u"feature-wip"_s, u"main"_s}));
              }}},
        {"without a main branch nothing is deleted and the run fails",
         {.title = u"マージ済みGitブランチのクリーンアップ"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  home.identity();
                  home.repository(u"Projects/my-app"_s);
                  // Renaming the only branch leaves no main to compare with. The branch "merged"
                  // is fully contained in trunk, so it would be the one to go if the command went
                  // on after git's error; exit code 128 is what git gives for a fatal error.
                  home.git(u"Projects/my-app"_s, {u"branch"_s, u"-m"_s, u"trunk"_s});
                  home.git(u"Projects/my-app"_s, {u"branch"_s, u"merged"_s});
              },
          .exitCode = 128,
          .check =
              [](RecipeHome& home) {
                  const QString branches = home.git(
                      u"Projects/my-app"_s, {u"for-each-ref"_s, u"--format=%(refname:short)"_s, u"refs/heads"_s});
                  QCOMPARE(branches.split(u'\n', Qt::SkipEmptyParts), (QStringList{u"merged"_s, u"trunk"_s}));
              }}},
        {"no uncommitted changes",
         {.title = u"コミットし忘れたリポジトリの確認"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // A clean repository and a folder that is none: neither may be mentioned. The
                  // pattern "." in notOutput matches any character except a line break, so it
                  // demands that nothing visible is printed.
                  home.identity();
                  home.repository(u"Projects/clean"_s);
                  home.file(u"Projects/not-a-repository/draft.txt"_s);
              },
          .notOutput = {u"."_s}}},
        {"uncommitted changes are listed and fail the run",
         {.title = u"コミットし忘れたリポジトリの確認"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // Only README.md in the second repository differs from its commit. The output
                  // pattern runs from \A to \z, so "dirty" must be the whole output; a mention of
                  // the clean repository or a full path would fail it.
                  home.identity();
                  home.repository(u"Projects/clean"_s);
                  home.repository(u"Projects/dirty"_s);
                  home.file(u"Projects/dirty/README.md"_s, "# changed\n");
              },
          .exitCode = 1,
          .output = {u"\\Adirty\\n\\z"_s}}},
        {"__pycache__ folders go, sources stay",
         {.title = u"Pythonの__pycache__フォルダ一括削除"_s,
          .prepare =
              [](RecipeHome& home) {
                  // Caches at two depths have to go, while __pycache__.txt has to stay: it is a
                  // file, and its name only begins like the folder's. The check compares the whole
                  // tree, so a source file deleted by mistake would show.
                  home.file(u"Projects/app/main.py"_s);
                  home.file(u"Projects/app/__pycache__/main.cpython-311.pyc"_s);
                  home.file(u"Projects/app/pkg/__init__.py"_s);
                  home.file(u"Projects/app/pkg/__pycache__/__init__.cpython-311.pyc"_s);
                  home.file(u"Projects/app/docs/__pycache__.txt"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u"Projects"_s),
                           (QStringList{u"app/"_s,
                                        u"app/docs/"_s,
                                        u"app/docs/__pycache__.txt"_s,
                                        u"app/main.py"_s,
                                        u"app/pkg/"_s,
                                        u"app/pkg/__init__.py"_s}));
              }}},
        {"node_modules of idle projects are listed",
         {.title = u"放置されたnode_modulesフォルダの探索"_s,
          .prepare =
              [](RecipeHome& home) {
                  // The idle project is aged last, because creating node_modules and package.json
                  // in it sets its modification time to now. The two others each lack one
                  // condition: busy has modules but is recent, and the third is old but has no
                  // modules.
                  home.file(u"Projects/idle/node_modules/left-pad/index.js"_s, QByteArray(8192, 'x'));
                  home.file(u"Projects/idle/package.json"_s, "{}");
                  home.age(u"Projects/idle"_s, 60);
                  home.file(u"Projects/busy/node_modules/left-pad/index.js"_s);
                  home.folder(u"Projects/old-without-modules"_s);
                  home.age(u"Projects/old-without-modules"_s, 60);
              },
          .output = {u"^\\S+\\s+\\S+/Projects/idle/node_modules$"_s},
          .notOutput = {u"busy"_s, u"old-without-modules"_s}}},
        {"npm verifies its cache", {.title = u"npmキャッシュの検査と整理"_s, .tools = {u"npm"_s}}},

        // ---- System maintenance ----
        {"upgradable packages are counted",
         {.title = u"更新できるパッケージの一覧"_s,
          .tools = {u"apt-get"_s},
          .output = {u"^\\d+ 件の更新があります。$"_s}}},
        {"old own files of the temporary folder go",
         {.title = u"一時フォルダの古いファイル削除"_s,
          .prepare =
              [](RecipeHome& home) {
                  // Only old.txt may go. The old file inside a folder stays, and so does the
                  // folder itself, which shows that the recipe handles just the files directly in
                  // the temporary folder. The folder is aged after its file is written, since
                  // writing renews its time.
                  home.file(u"tmp/old.txt"_s, "x", 10);
                  home.file(u"tmp/new.txt"_s);
                  home.file(u"tmp/old-folder/inside.txt"_s, "x", 10);
                  home.age(u"tmp/old-folder"_s, 10);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u"tmp"_s),
                           (QStringList{u"new.txt"_s, u"old-folder/"_s, u"old-folder/inside.txt"_s}));
              }}},
        {"trash keeps what was thrown away lately",
         {.title = u"ごみ箱の古いアイテムの削除"_s,
          .prepare =
              [](RecipeHome& home) {
                  // The trash keeps an item under files/ and its record under info/ as
                  // NAME.trashinfo. Only the records are aged here and the items are all new, so
                  // the recipe must go by the record: 40 days is too old, 2 days is not. The
                  // folder with a space in its name checks quoting and the removal of whole
                  // folders.
                  const QString trash = u".local/share/Trash/"_s;
                  home.file(trash + u"files/old.txt"_s);
                  home.file(trash + u"info/old.txt.trashinfo"_s, "[Trash Info]\n", 40);
                  home.file(trash + u"files/old folder/inside.txt"_s);
                  home.file(trash + u"info/old folder.trashinfo"_s, "[Trash Info]\n", 40);
                  home.file(trash + u"files/new.txt"_s);
                  home.file(trash + u"info/new.txt.trashinfo"_s, "[Trash Info]\n", 2);
              },
          .check =
              [](RecipeHome& home) {
                  // Item and record have to leave together; either one left behind would show up
                  // in this list.
                  QCOMPARE(home.tree(u".local/share/Trash"_s),
                           (QStringList{u"files/"_s, u"files/new.txt"_s, u"info/"_s, u"info/new.txt.trashinfo"_s}));
              }}},
        {"no trash, nothing to do", {.title = u"ごみ箱の古いアイテムの削除"_s}},
        {"old downloads go to the trash",
         {.title = u"ダウンロードフォルダの古いファイル削除"_s,
          .tools = {u"gio"_s},
          .prepare =
              [](RecipeHome& home) {
                  // The zip inside a subfolder is just as old but has to stay, since the recipe
                  // covers only what lies directly in Downloads.
                  home.file(u"Downloads/old.zip"_s, "zip", 40);
                  home.file(u"Downloads/new.zip"_s);
                  home.file(u"Downloads/folder/older.zip"_s, "zip", 40);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u"Downloads"_s), (QStringList{u"folder/"_s, u"folder/older.zip"_s, u"new.zip"_s}));
                  // Finding the content again in the trash proves that the file was moved there
                  // and not deleted. The trash is inside this home because XDG_DATA_HOME points
                  // there.
                  QCOMPARE(home.read(u".local/share/Trash/files/old.zip"_s), QByteArray("zip"));
              }}},
        {"cache files unread for a month go",
         {.title = u"キャッシュフォルダの使われていないファイル削除"_s,
          .prepare =
              [](RecipeHome& home) {
                  // file() sets the access time along with the modification time, so this one
                  // looks unread for 40 days. The check also expects the folder app/ to remain.
                  home.file(u".cache/app/unused.bin"_s, "x", 40);
                  home.file(u".cache/app/used.bin"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u".cache"_s), (QStringList{u"app/"_s, u"app/used.bin"_s}));
              }}},
        {"screenshots before this month move to last month's folder",
         {.title = u"スクリーンショットの月次アーカイブ移動"_s,
          .prepare =
              [](RecipeHome& home) {
                  // At 70 days the file is older than the whole of last month, whose first day is
                  // at most 61 days back. The check still expects it in last month's folder: the
                  // archive is named after the date of the run, not after the picture's own.
                  home.file(u"Pictures/Screenshots/old.png"_s, "png", 70);
                  home.file(u"Pictures/Screenshots/new.png"_s);
              },
          .check =
              [](RecipeHome& home) {
                  const QString month = lastMonth();
                  QCOMPARE(home.tree(u"Pictures/Screenshots"_s),
                           (QStringList{u"Archive/"_s,
                                        u"Archive/"_s + month + u'/',
                                        u"Archive/"_s + month + u"/old.png"_s,
                                        u"new.png"_s}));
              }}},
        {"screenshots: no folder, no run", {.title = u"スクリーンショットの月次アーカイブ移動"_s, .exitCode = 2}},

        // ---- Backups ----
        {"Documents into a dated archive",
         {.title = u"Documentsフォルダの日付付きアーカイブ"_s,
          .tools = {u"tar"_s, u"gzip"_s},
          .prepare =
              [](RecipeHome& home) {
                  home.file(u"Documents/a.txt"_s, "a");
                  home.file(u"Documents/sub/b.txt"_s, "b");
              },
          .check =
              [](RecipeHome& home) {
                  const QString archive = u"Backups/documents-"_s + today() + u".tar.gz"_s;
                  // On failure the message lists what Backups holds instead, which shows a wrong
                  // name at once.
                  QVERIFY2(home.exists(archive), qPrintable(home.tree(u"Backups"_s).join(u' ')));
                  QStringList listed =
                      home.run(u"tar"_s, {u"-tzf"_s, home.path(archive)}).split(u'\n', Qt::SkipEmptyParts);
                  // tar stores entries in the order the file system returns them, which varies, so
                  // the list is sorted before comparing. The entries must begin with Documents/,
                  // meaning that the archive was made relative to the home and not with full
                  // paths.
                  listed.sort();
                  QCOMPARE(listed,
                           (QStringList{
                               u"Documents/"_s, u"Documents/a.txt"_s, u"Documents/sub/"_s, u"Documents/sub/b.txt"_s}));
              }}},
        {"the newest seven archives stay",
         {.title = u"古いバックアップの世代管理"_s,
          .prepare =
              [](RecipeHome& home) {
                  // Pads the day to two digits, giving 20250101 to 20250110. Of these ten the
                  // check expects days 4 to 10, so the three oldest go. other.tar.gz does not
                  // carry the documents- name and must neither be deleted nor counted among the
                  // seven.
                  for (int day = 1; day <= 10; ++day)
                      home.file(u"Backups/documents-202501%1.tar.gz"_s.arg(day, 2, 10, QLatin1Char('0')));
                  home.file(u"Backups/other.tar.gz"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QStringList kept;
                  for (int day = 4; day <= 10; ++day)
                      kept << u"documents-202501%1.tar.gz"_s.arg(day, 2, 10, QLatin1Char('0'));
                  kept << u"other.tar.gz"_s;
                  QCOMPARE(home.tree(u"Backups"_s), kept);
              }}},
        {"seven archives or fewer: all stay",
         {.title = u"古いバックアップの世代管理"_s,
          .prepare =
              [](RecipeHome& home) {
                  // With only two archives there is nothing beyond the seventh, and the run must
                  // still succeed without deleting any.
                  home.file(u"Backups/documents-20250101.tar.gz"_s);
                  home.file(u"Backups/documents-20250102.tar.gz"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u"Backups"_s),
                           (QStringList{u"documents-20250101.tar.gz"_s, u"documents-20250102.tar.gz"_s}));
              }}},
        {"no drive, nothing written",
         {.title = u"外付けドライブへのrsyncバックアップ"_s,
          .prepare = [](RecipeHome& home) { home.file(u"Documents/a.txt"_s); },
          .exitCode = 1,
          .errors = {u"^/media/[^/]+/BACKUP が見つかりません。ドライブを接続してください。$"_s}}},
        {"a snapshot and the link to it",
         {.title = u"rsyncによるスナップショットバックアップ"_s,
          .tools = {u"rsync"_s},
          .prepare = [](RecipeHome& home) { home.file(u"Documents/sub/a.txt"_s, "a"); },
          .check =
              [](RecipeHome& home) {
                  // symLinkTarget() gives an absolute path even for a relative link, so either
                  // kind passes as long as it leads into the snapshots folder. Reading sub/a.txt
                  // through the link then shows that the snapshot holds the contents of Documents
                  // directly.
                  const QFileInfo latest(home.path(u"Backups/snapshots/latest"_s));
                  QVERIFY(latest.isSymLink());
                  QVERIFY(latest.symLinkTarget().startsWith(home.path(u"Backups/snapshots/"_s)));
                  QCOMPARE(home.read(u"Backups/snapshots/latest/sub/a.txt"_s), QByteArray("a"));
              }}},
        {"changed dotfiles are committed and pushed",
         {.title = u"dotfilesの自動Gitバックアップ"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // A bare repository in the same home plays the remote, so pushing needs no
                  // network. The first push uses -u to record the upstream branch. The .bashrc is
                  // written afterwards, which makes it an untracked file that the recipe has to
                  // add, commit and push.
                  home.identity();
                  home.folder(u"remote.git"_s);
                  home.git(u"remote.git"_s, {u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s});
                  home.repository(u"dotfiles"_s);
                  home.git(u"dotfiles"_s, {u"remote"_s, u"add"_s, u"origin"_s, home.path(u"remote.git"_s)});
                  home.git(u"dotfiles"_s, {u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s});
                  home.file(u"dotfiles/.bashrc"_s, "alias ll='ls -l'\n");
              },
          .check =
              [](RecipeHome& home) {
                  QVERIFY(
                      home.git(u"remote.git"_s, {u"log"_s, u"-1"_s, u"--format=%s"_s}).startsWith(u"auto backup "_s));
                  // Read from the remote, not from the working copy, so this proves the push and
                  // not just the commit.
                  QCOMPARE(home.git(u"remote.git"_s, {u"show"_s, u"main:.bashrc"_s}), u"alias ll='ls -l'\n"_s);
                  QVERIFY(home.git(u"dotfiles"_s, {u"status"_s, u"--porcelain"_s}).isEmpty());
              }}},
        {"unchanged dotfiles: no commit",
         {.title = u"dotfilesの自動Gitバックアップ"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  // There is no remote and nothing to commit; the run must still end with 0. The
                  // count of 1 in the check is the commit made by repository().
                  home.identity();
                  home.repository(u"dotfiles"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.git(u"dotfiles"_s, {u"rev-list"_s, u"--count"_s, u"HEAD"_s}), u"1\n"_s);
              }}},
        {"the ssh folder into an archive only its owner reads",
         {.title = u"SSH鍵・設定の圧縮バックアップ"_s,
          .tools = {u"tar"_s, u"gzip"_s},
          .prepare =
              [](RecipeHome& home) {
                  home.file(u".ssh/id_ed25519"_s, "private");
                  home.file(u".ssh/config"_s, "Host *\n");
              },
          .check =
              [](RecipeHome& home) {
                  const QString archive = u"Backups/ssh/ssh-"_s + today() + u".tar.gz"_s;
                  QVERIFY(home.exists(archive));
                  // Qt's permission flags are hexadecimal digits, not the octal digits of chmod:
                  // 0x0070 is the group's part and 0x0007 everyone else's. A file of mode 0600
                  // reads as 0x6600, and masked with 0x0077 that leaves nothing.
                  QCOMPARE(QFile::permissions(home.path(archive)) & 0x0077, QFileDevice::Permissions());
                  const QString listed = home.run(u"tar"_s, {u"-tzf"_s, home.path(archive)});
                  // The newline in the search text makes sure that the name ends there, so a
                  // longer name such as id_ed25519.pub would not satisfy it.
                  QVERIFY(listed.contains(u".ssh/id_ed25519\n"_s));
                  QVERIFY(listed.contains(u".ssh/config\n"_s));
              }}},

        // ---- Security checks ----
        {"failed ssh logins are counted",
         {.title = u"SSHログイン失敗の確認"_s,
          .tools = {u"journalctl"_s},
          .judge = u"^過去24時間のSSHログイン失敗: (\\d+) 件$"_s}},
        {"listening ports are listed",
         {.title = u"待ち受けポートの一覧"_s, .tools = {u"ss"_s}, .output = {u"^Netid\\s+State\\s+Recv-Q"_s}}},
        {"the first run of the port watch records the ports",
         {.title = u"待ち受けポートの変化の検出"_s,
          .tools = {u"ss"_s},
          .check =
              [](RecipeHome& home) {
                  // The home starts without .local/state, so the recipe has to create the folder
                  // too. With no earlier list to compare with, this first run must succeed.
                  QVERIFY(home.exists(u".local/state/listening-ports.txt"_s));
              }}},
        {"a port that went away fails the run",
         {.title = u"待ち受けポートの変化の検出"_s,
          .tools = {u"ss"_s},
          .prepare = [](RecipeHome& home) { home.file(u".local/state/listening-ports.txt"_s, "tcp 127.0.0.1:1\n"); },
          .exitCode = 1,
          .output = {u"^< tcp 127\\.0\\.0\\.1:1$"_s},
          .check =
              [](RecipeHome& home) {
                  // The next run compares with what this one saw.
                  QVERIFY(!home.read(u".local/state/listening-ports.txt"_s).contains("127.0.0.1:1\n"));
              }}},
        {"pending security updates are counted",
         {.title = u"保留中のセキュリティ更新の確認"_s,
          .tools = {u"apt-get"_s},
          .judge = u"^保留中のセキュリティ更新: (\\d+) 件$"_s}},
        {"a private key others can read fails the run",
         {.title = u"SSH秘密鍵のパーミッション確認"_s,
          .prepare =
              [](RecipeHome& home) {
                  // One key with too wide a mode next to two files that are in order: a public key
                  // may be 0644, and the other private key is 0600. The $ in the output pattern
                  // keeps id_rsa.pub from standing in for id_rsa.
                  home.file(u".ssh/id_rsa"_s);
                  home.mode(u".ssh/id_rsa"_s, 0644);
                  home.file(u".ssh/id_rsa.pub"_s);
                  home.mode(u".ssh/id_rsa.pub"_s, 0644);
                  home.file(u".ssh/id_ed25519"_s);
                  home.mode(u".ssh/id_ed25519"_s, 0600);
              },
          .exitCode = 1,
          .output = {u"/\\.ssh/id_rsa$"_s},
          .notOutput = {u"id_rsa\\.pub"_s, u"id_ed25519"_s}}},
        {"private keys that only their owner reads",
         {.title = u"SSH秘密鍵のパーミッション確認"_s,
          .prepare =
              [](RecipeHome& home) {
                  home.file(u".ssh/id_rsa"_s);
                  home.mode(u".ssh/id_rsa"_s, 0600);
                  home.file(u".ssh/id_rsa.pub"_s);
                  home.mode(u".ssh/id_rsa.pub"_s, 0644);
              },
          .notOutput = {u"."_s}}},
        {"no ssh folder, nothing to check", {.title = u"SSH秘密鍵のパーミッション確認"_s, .notOutput = {u"."_s}}},
        {"a file anyone can write fails the run",
         {.title = u"誰でも書き込めるファイルの検出"_s,
          .prepare =
              [](RecipeHome& home) {
                  // The mode is set explicitly because the umask of 022 takes write access for
                  // group and others away on creation: 0666 would become 0644, and there would be
                  // nothing to find.
                  home.file(u"Documents/shared.txt"_s);
                  home.mode(u"Documents/shared.txt"_s, 0666);
                  home.file(u"Documents/mine.txt"_s);
                  home.mode(u"Documents/mine.txt"_s, 0644);
              },
          .exitCode = 1,
          .output = {u"/Documents/shared\\.txt$"_s},
          .notOutput = {u"mine\\.txt"_s}}},
        {"nothing anyone can write",
         {.title = u"誰でも書き込めるファイルの検出"_s,
          .prepare =
              [](RecipeHome& home) {
                  home.file(u"Documents/mine.txt"_s);
                  home.mode(u"Documents/mine.txt"_s, 0644);
              },
          .notOutput = {u"."_s}}},
        {"a certificate that ends within 30 days fails the run",
         {.title = u"サーバー証明書の有効期限チェック"_s,
          .tools = {u"openssl"_s},
          .prepare = [](RecipeHome& home) { certificate(home, 10); },
          .exitCode = 1,
          .output = {u"^Certificate will expire$"_s}}},
        {"a certificate good for longer",
         {.title = u"サーバー証明書の有効期限チェック"_s,
          .tools = {u"openssl"_s},
          .prepare = [](RecipeHome& home) { certificate(home, 90); },
          .output = {u"^Certificate will not expire$"_s}}},

        // ---- Resource monitoring ----
        {"disk usage as it is", {.title = kDiskUsage, .judge = u"^ディスク使用率: (\\d+)% \\(上限 (\\d+)%\\)$"_s}},
        {"disk usage at a limit of 0 fails", {.title = kDiskUsage, .limit = u"0"_s, .exitCode = 1}},
        {"disk usage below a limit of 101", {.title = kDiskUsage, .limit = u"101"_s}},
        {"memory usage as it is", {.title = kMemory, .judge = u"^メモリ使用率: (\\d+)% \\(上限 (\\d+)%\\)$"_s}},
        {"memory usage at a limit of 0 fails", {.title = kMemory, .limit = u"0"_s, .exitCode = 1}},
        {"memory usage below a limit of 101", {.title = kMemory, .limit = u"101"_s}},
        {"load as it is", {.title = kLoad, .judge = u"^ロードアベレージ: ([\\d.]+) \\(上限 ([\\d.]+)\\)$"_s}},
        {"load at a limit of 0 fails", {.title = kLoad, .limit = u"0"_s, .exitCode = 1}},
        {"load below a limit of 100000", {.title = kLoad, .limit = u"100000"_s}},
        {"the ten busiest processes",
         {.title = u"CPU高負荷プロセスのトップ10ロギング"_s,
          .tools = {u"ps"_s},
          .output = {u"\\A\\s*PID\\s+USER\\s+%CPU\\s+%MEM\\s+ELAPSED\\s+COMMAND\\n(.*\\n){1,10}\\z"_s}}},
        {"processes over 2 GB",
         {.title = u"メモリ2GB超えプロセスの記録"_s,
          .tools = {u"ps"_s},
          .output = {u"\\A\\s*PID\\s+USER\\s+RSS\\s+COMMAND\\n"_s}}},
        {"the largest folders first",
         {.title = u"ホームフォルダの容量上位の調査"_s,
          .prepare =
              [](RecipeHome& home) {
                  // Four MiB of real data (4 << 20 bytes) against a single byte, a gap that
                  // rounding to disk blocks cannot close. In the output pattern (?s) lets the dot
                  // cross line breaks, so the pattern holds only if /big is printed before /small.
                  home.file(u"big/data.bin"_s, QByteArray(4 << 20, 'b'));
                  home.file(u"small/note.txt"_s, "s");
              },
          .output = {u"(?s)/big\\n.*/small\\n"_s}}},
        {"files over 1 GB are listed",
         {.title = u"1GBを超える巨大ファイルの探索"_s,
          .prepare =
              [](RecipeHome& home) {
                  // Sparse: as large as the listing sees it, without taking the space.
                  home.file(u"Downloads/disk.img"_s, "");
                  // 3 times 2 to the power of 29 is 1610612736 bytes, one and a half GiB, which
                  // lies above the limit whether a GB is counted in powers of 1000 or 1024. The
                  // empty file is created first because resize() works on an existing file.
                  QVERIFY(QFile::resize(home.path(u"Downloads/disk.img"_s), qint64(3) << 29));
                  home.file(u"Documents/small.txt"_s);
              },
          .output = {u"/Downloads/disk\\.img$"_s},
          .notOutput = {u"small"_s}}},
        {"journal usage",
         {.title = u"systemdジャーナルの使用量の記録"_s,
          .tools = {u"journalctl"_s},
          .output = {u"journals take up \\S+ in the file system"_s}}},

        // ---- Office automation ----
        {"today's note from the template",
         {.title = u"日次Markdownノートの自動生成"_s,
          .check =
              [](RecipeHome& home) {
                  // The whole note is compared, including the space after the empty checkbox.
                  // Documents/Notes does not exist beforehand, so the recipe must create it.
                  const QString day = QDate::currentDate().toString(Qt::ISODate);
                  QCOMPARE(QString::fromUtf8(home.read(u"Documents/Notes/"_s + day + u".md"_s)),
                           u"# "_s + day + u"\n\n## 今日のタスク\n- [ ] \n\n## メモ\n"_s);
              }}},
        {"today's note is left as it is",
         {.title = u"日次Markdownノートの自動生成"_s,
          .prepare =
              [](RecipeHome& home) {
                  // A note for today already exists with text of its own; running the recipe a
                  // second time on the same day must not replace it with the template.
                  home.file(u"Documents/Notes/"_s + QDate::currentDate().toString(Qt::ISODate) + u".md"_s, "mine\n");
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.read(u"Documents/Notes/"_s + QDate::currentDate().toString(Qt::ISODate) + u".md"_s),
                           QByteArray("mine\n"));
              }}},
        {"documents sorted by extension",
         {.title = u"Documents直下ファイルの拡張子別仕分け"_s,
          .prepare =
              [](RecipeHome& home) {
                  // The cases to tell apart: a capital extension goes into the folder pdf with its
                  // name unchanged, list.txt meets a file of the same name and stays where it was,
                  // and a name without an extension, a hidden file and a folder with a dot in its
                  // name are left alone.
                  home.file(u"Documents/report.PDF"_s, "pdf");
                  home.file(u"Documents/list.txt"_s, "new list");
                  home.file(u"Documents/Sorted/txt/list.txt"_s, "old list");
                  home.file(u"Documents/plan.xlsx"_s);
                  home.file(u"Documents/README"_s);
                  home.file(u"Documents/.hidden.txt"_s);
                  home.file(u"Documents/folder.d/inside.txt"_s);
              },
          .check =
              [](RecipeHome& home) {
                  QCOMPARE(home.tree(u"Documents"_s),
                           (QStringList{u".hidden.txt"_s,
                                        u"README"_s,
                                        u"Sorted/"_s,
                                        u"Sorted/pdf/"_s,
                                        u"Sorted/pdf/report.PDF"_s,
                                        u"Sorted/txt/"_s,
                                        u"Sorted/txt/list.txt"_s,
                                        u"Sorted/xlsx/"_s,
                                        u"Sorted/xlsx/plan.xlsx"_s,
                                        u"folder.d/"_s,
                                        u"folder.d/inside.txt"_s,
                                        u"list.txt"_s}));
                  // A file of the same name already sorted is not overwritten.
                  QCOMPARE(home.read(u"Documents/Sorted/txt/list.txt"_s), QByteArray("old list"));
              }}},
        {"browser cache goes, the profile stays",
         {.title = u"Firefoxのキャッシュのクリーン"_s,
          .tools = {u"pgrep"_s},
          .prepare =
              [](RecipeHome& home) {
                  // Two kinds of cache and a profile file: only cache2 may go. The preparation
                  // then requires exit code 1 from pgrep, which means that it ran and found no
                  // such process; 0 would mean a running browser, and other values that the search
                  // itself failed.
                  home.file(u".cache/mozilla/firefox/abc.default-esr/cache2/entries/0A1B"_s);
                  home.file(u".cache/mozilla/firefox/abc.default-esr/startupCache/scriptCache.bin"_s);
                  home.file(u".mozilla/firefox/abc.default-esr/places.sqlite"_s);
                  // The recipe leaves the cache alone while the browser runs.
                  QVERIFY2(QProcess::execute(u"pgrep"_s, {u"-x"_s, u"firefox(-esr)?"_s}) == 1,
                           "a browser runs on this machine");
              },
          .check =
              [](RecipeHome& home) {
                  QVERIFY(home.exists(u".mozilla/firefox/abc.default-esr/places.sqlite"_s));
                  QVERIFY(home.exists(u".cache/mozilla/firefox/abc.default-esr/startupCache/scriptCache.bin"_s));
                  QVERIFY(!home.exists(u".cache/mozilla/firefox/abc.default-esr/cache2"_s));
              }}},
        {"this week's own commits",
         {.title = u"今週の自分のコミットの振り返り"_s,
          .tools = {u"git"_s},
          .prepare =
              [](RecipeHome& home) {
                  home.identity();
                  home.repository(u"Projects/my-app"_s);
                  home.file(u"Projects/my-app/theirs.txt"_s);
                  // Committed by hand and not through commitAll(), to override the e-mail address
                  // for this one commit with -c. The author name stays the same as in the first
                  // commit, so the recipe must select its user's commits by address to leave this
                  // one out.
                  home.git(u"Projects/my-app"_s, {u"add"_s, u"-A"_s});
                  home.git(u"Projects/my-app"_s,
                           {u"-c"_s,
                            u"user.email=someone@example.com"_s,
                            u"commit"_s,
                            u"-q"_s,
                            u"-m"_s,
                            u"someone else's change"_s});
              },
          .output = {u"^\\d{4}-\\d{2}-\\d{2} first$"_s},
          .notOutput = {u"someone"_s}}},

        // ---- Reminders ----
        {"free space below the limit is notified",
         {.title = kDiskAlert,
          .tools = {u"notify-send"_s},
          .limit = u"1000000"_s,
          .notified = u"ストレージ残量アラート"_s,
          .notifiedBody = u"^ホームフォルダのディスクの空きが残り \\d+ GBです。"_s,
          .critical = true}},
        {"enough free space, no notification", {.title = kDiskAlert, .limit = u"0"_s}},
        {"the posture reminder",
         {.title = u"エンジニア用・姿勢改善通知"_s,
          .tools = {u"notify-send"_s},
          .notified = u"健康管理リマインダー"_s,
          .notifiedBody = u"^深呼吸をして背筋を伸ばし、目を休めましょう。$"_s}},
        {"the end of day reminder counts the changes",
         {.title = u"終業前のコミット・タスク棚卸し通知"_s,
          .tools = {u"git"_s, u"notify-send"_s},
          .prepare =
              [](RecipeHome& home) {
                  // One changed file and one untracked file, which together make the 2 that the
                  // notification has to report.
                  home.identity();
                  home.repository(u"Projects/my-app"_s);
                  home.file(u"Projects/my-app/README.md"_s, "# changed\n");
                  home.file(u"Projects/my-app/new.txt"_s);
              },
          .notified = u"終業前リマインダー"_s,
          .notifiedBody = u"未コミットの変更: 2 件$"_s}},
        {"a long uptime is notified",
         {.title = kRestart,
          .tools = {u"notify-send"_s},
          .limit = u"0"_s,
          .notified = u"再起動のおすすめ"_s,
          .notifiedBody = u"^PCが \\d+ 日間再起動されていません。"_s}},
        {"a recent start, no notification", {.title = kRestart, .limit = u"100000"_s}},
        // Whether this machine has a battery or not, none is below 0 %.
        {"no battery below a limit of 0, no notification",
         {.title = u"バッテリー残量20%未満時の給電催促通知"_s, .limit = u"0"_s, .notOutput = {u"."_s}}},
        {"the one-shot reminder",
         {.title = u"一度だけのリマインダー通知"_s,
          .tools = {u"notify-send"_s},
          .notified = u"リマインダー"_s,
          .notifiedBody = u"^予定の時間です。$"_s,
          .critical = true}},
    };
    return rows;
}

// Returns the first recipe with exactly this title, or nullptr. The pointer refers into the preset
// list, so nothing is copied and it is good for as long as that list is. Both callers check it
// before going on.
const TaskRecipe* byTitle(const QString& title)
{
    for (const TaskRecipe& recipe : presetRecipesLinux()) {
        if (recipe.title() == title) {
            return &recipe;
        }
    }
    return nullptr;
}

// Searches the test's own PATH, which a row does not change for its recipe. The order of the input
// is kept: runs() expects standard error to name the first of the result, so a row should list its
// tools in the order the command calls them.
QStringList missingTools(const QStringList& tools)
{
    QStringList missing;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            missing.append(tool);
        }
    }
    return missing;
}

// With the multiline option ^ and $ match at every line, so "^== app$" finds its line anywhere in
// the output, while \\A and \\z still mean the whole text. An empty pattern matches everything,
// which is why a row may leave notifiedBody out.
bool matchesLine(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

} // namespace

// Runs every row of runRows() as a test of its own, with a fresh home per row, and checks that the
// rows and notRun() together cover the preset list. The private bus and the recorder are set up
// once and shared by the rows, so runs() empties the recorder before each command.
class TestLinuxRecipeRuns : public QObject
{
    Q_OBJECT

private:
    PrivateDbusDaemon bus_;
    NotificationRecorder recorder_;
    // Created only in initTestCase(), since the address is not known until the bus runs. Declared
    // after the bus and the recorder, it is destroyed before them.
    std::unique_ptr<QDBusConnection> server_;
    // Used both to encrypt the variables and by the executor that receives them; with two
    // different ciphers the values could not be read back.
    SecretCipher cipher_ = testCipher();

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // The permission checks count on what the rows create being private to its owner.
        ::umask(022);
        // Skipping in initTestCase() skips all the tests of the class, not only this function.
        if (kHostOsFamily != OsFamily::posix) {
            QSKIP("the Linux recipes run on Linux");
        }
        // Its configuration names no service folders: nothing installed can answer in place of
        // the recorder.
        if (!bus_.start(u"session"_s)) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(bus_.error());
        }
        // "recorder" is merely Qt's name for this connection inside the process. The name other
        // programs call is claimed with registerService() further down.
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), u"recorder"_s));
        QVERIFY2(server_->isConnected(), qPrintable(server_->lastError().message()));
        // The object is registered before the service name is claimed. Once the name is on the bus
        // calls may arrive, and they must find the object in place.
        QVERIFY(server_->registerVirtualObject(u"/org/freedesktop/Notifications"_s, &recorder_));
        QVERIFY(server_->registerService(u"org.freedesktop.Notifications"_s));
    }

    void cleanupTestCase()
    {
        // The connection is given up before its bus stops. If initTestCase() ended early server_
        // is empty, and resetting it does nothing.
        server_.reset();
        bus_.stop();
    }

    void everyRecipeRunsOrSaysWhyNot()
    {
        // Three rules hold the lists together: a row's title must exist, a title in notRun() must
        // exist and have no row, and every preset must be in one of the two. Adding or renaming a
        // recipe therefore fails here until a row or a reason follows. A set is used because
        // several rows may share a title.
        QSet<QString> ran;
        for (const auto& [name, run] : runRows()) {
            QVERIFY2(byTitle(run.title), qPrintable(run.title));
            ran.insert(run.title);
        }
        for (auto it = notRun().cbegin(); it != notRun().cend(); ++it) {
            QVERIFY2(byTitle(it.key()), qPrintable(it.key()));
            QVERIFY2(!ran.contains(it.key()), qPrintable(it.key()));
        }
        for (const TaskRecipe& recipe : presetRecipesLinux()) {
            QVERIFY2(ran.contains(recipe.title()) || notRun().contains(recipe.title()), qPrintable(recipe.title()));
        }
    }

    void runs_data()
    {
        // The data column holds just the position in runRows(), since an int needs no registration
        // with Qt's type system as a Run would. The row's name becomes the test's tag and can be
        // used to run that row alone.
        QTest::addColumn<int>("row");
        for (qsizetype i = 0; i < runRows().size(); ++i) {
            QTest::newRow(runRows().at(i).first.constData()) << int(i);
        }
    }

    void runs()
    {
        QFETCH(int, row);
        const Run& run = runRows().at(row).second;
        const TaskRecipe* recipe = byTitle(run.title);
        QVERIFY2(recipe, qPrintable(run.title));

        // Local to the row, so its files are deleted on whichever path the function ends, and rows
        // cannot influence one another through the home folder.
        RecipeHome home;
        if (run.prepare) {
            run.prepare(home);
            // A failed QVERIFY inside prepare or a helper returns only from there. Without this
            // question the recipe would run on a half-prepared home and the reported error would
            // mislead.
            if (QTest::currentTestFailed()) {
                return;
            }
        }

        QString command = recipe->command();
        if (!run.limit.isEmpty()) {
            static const QRegularExpression threshold(u"^limit=\\d+;"_s);
            // Turns for example "limit=90;" at the very start of the command into "limit=0;". The
            // check comes first because replacing without a match changes nothing, and the row
            // would then quietly test the recipe's own threshold.
            QVERIFY(command.contains(threshold));
            command.replace(threshold, u"limit="_s + run.limit + u';');
        }
        // Built the way the program makes a task from a recipe, then changed through its fields to
        // give it an id and the possibly edited command. No notification is requested for the task
        // itself, so what the recorder receives comes from the command.
        Task::Fields task = recipe->toNewTask(NotifyMethod::none, DateTime::now()).fields();
        task.id = u"recipe"_s;
        task.command = command;
        EnvMap variables;
        for (const auto& [name, value] : home.variables()) {
            variables.insert(name, cipher_.encrypt(value));
        }
        // Replaces the address of the tester's own session bus. Otherwise notify-send would show
        // its messages on the real desktop and the recorder would stay empty.
        variables.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, cipher_.encrypt(bus_.address()));
        // Drops whatever an earlier row left behind, so that the count below belongs to this
        // command alone.
        recorder_.take();

        const ProcessExecutor executor(cipher_);
        const ExecutionLog log = waitForTask(executor.execute(
            Task(task), {}, variables, [](const QString&, bool) {}, 120));
        const QList<NotificationRecorder::Shown> shown = recorder_.take();
        const QString out = log.stdoutText();
        // Both outputs are put together once and attached to the failure messages below. It is a
        // variable and not a temporary because the messages use its constData().
        const QByteArray said = (u"\nstdout:\n"_s + out + u"\nstderr:\n"_s + log.stderrText()).toUtf8();
        // A run without an exit code, for instance one that did not end by itself, fails here with
        // its output. The comparisons below dereference the value and rely on this check.
        QVERIFY2(log.exitCode().has_value(), said.constData());

        // A tool this machine lacks fails the run, saying which.
        const QStringList missing = missingTools(run.tools);
        // When a tool is absent the row's own expectations no longer apply. The run must end with
        // 127, the shell's code for a command it cannot find, must name the first absent tool and
        // must not have shown a notification; then the row ends without calling check.
        if (!missing.isEmpty()) {
            QVERIFY2(*log.exitCode() == 127, said.constData());
            QVERIFY2(log.stderrText().contains(missing.first() + u": not found"_s), said.constData());
            QVERIFY(shown.isEmpty());
            qInfo("%s is not installed here: the run failed as it must", qPrintable(missing.join(u", "_s)));
            return;
        }

        int expected = run.exitCode;
        if (!run.judge.isEmpty()) {
            const QRegularExpressionMatch figure =
                QRegularExpression(run.judge, QRegularExpression::MultilineOption).match(out);
            QVERIFY2(figure.hasMatch(), said.constData());
            // The figure the command printed decides which exit code is right, so the row holds on
            // a full disk as well as on an empty one. What is tested is that message and exit code
            // agree.
            expected = judgedExitCode(figure);
        }
        QVERIFY2(
            *log.exitCode() == expected,
            qPrintable(u"exit code %1, expected %2"_s.arg(*log.exitCode()).arg(expected) + QString::fromUtf8(said)));
        for (const QString& pattern : run.output) {
            QVERIFY2(matchesLine(out, pattern), qPrintable(pattern + QString::fromUtf8(said)));
        }
        for (const QString& pattern : run.notOutput) {
            QVERIFY2(!matchesLine(out, pattern), qPrintable(pattern + QString::fromUtf8(said)));
        }
        for (const QString& pattern : run.errors) {
            QVERIFY2(matchesLine(log.stderrText(), pattern), qPrintable(pattern + QString::fromUtf8(said)));
        }

        if (run.notified.isEmpty()) {
            // An unexpected notification fails the row, and its summary is given as the reason.
            // value(0) is used because, unlike first(), it also works on an empty list.
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).summary));
        } else {
            // Exactly one, so a reminder sent twice fails too. QCOMPARE returns on failure, which
            // means that first() below is reached only when there is an entry.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().summary, run.notified);
            QVERIFY2(matchesLine(shown.first().body, run.notifiedBody), qPrintable(shown.first().body));
            // A row that is not critical demands normal urgency, so a low one (0) fails as well.
            QCOMPARE(shown.first().urgency, run.critical ? 2 : 1);
        }

        // Failures inside the check are recorded by Qt Test although its QVERIFY returns only from
        // the lambda; nothing follows here that would need to stop.
        if (run.check) {
            run.check(home);
        }
    }
};

// Gives the test a QCoreApplication without a GUI, so it needs no display; the event loop that
// processes and D-Bus depend on is still available.
QTEST_GUILESS_MAIN(TestLinuxRecipeRuns)
#include "test_linux_recipe_runs.moc"
