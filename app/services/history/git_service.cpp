#include "services/history/git_service.h"

#include "services/schedule/last_alive_stamp.h"

#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kIgnoreFileContent = QStringLiteral("logs.json\n*.tmp\n");
// Copies of damaged files set aside before they are replaced ("{file}.damaged-{time}"). They stay
// out of the history through the repository's own exclude file, so that .gitignore keeps its
// fixed content: a copy of the logs file carries command output and can be large, and none of
// them may end up on a remote.
//
// The same goes for the program's own state that is not a task change, like the last moment it was
// running (rewritten every minute).
struct LocalExclusion
{
    QString comment;
    QString pattern;
};
const QList<LocalExclusion> kLocalExclusions{
    {QStringLiteral("# Copies of damaged data files set aside by Tikkaro"), QStringLiteral("*.damaged-*")},
    {QStringLiteral("# Tikkaro's own state, not part of the task history"), QLatin1Char('/') + LastAliveStamp::fileName()},
};

const QString kCommitPrefix = QStringLiteral("Auto-commit: ");
const QString kRollbackFailed = QStringLiteral(u"指定されたコミット状態への復元に失敗しました: ");
const QString kPushFailed = QStringLiteral(u"リモートリポジトリへの同期に失敗しました: ");

// The identity given to a repository when git has none configured, so that commits do not fail.
const QString kFallbackName = QStringLiteral("Tikkaro");
const QString kFallbackEmail = QStringLiteral("tikkaro@localhost");

// Relative paths of our own files; a backslash between the parts becomes the "/" git expects.
QString pathspec(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QStringList outputLines(const QString& output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

// Lines of "%H|%an|%ad|%s" with --date=iso. The subject may contain "|" and stays whole; so may
// the author's name, which is recognised by the date that follows it.
QList<GitHistoryItem> parseHistory(const QString& output)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^([0-9a-fA-F]+)\|(.*?)\|(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})\|(.*)$)"));
    QList<GitHistoryItem> items;
    for (const QString& text : outputLines(output)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            items.append(GitHistoryItem(match.captured(1), match.captured(2), match.captured(3), match.captured(4)));
            continue;
        }
        const QStringList pieces = text.split(QLatin1Char('|'));
        if (pieces.size() < 4) {
            continue;
        }
        items.append(GitHistoryItem(pieces[0], pieces[1], pieces[2], pieces.mid(3).join(QLatin1Char('|'))));
    }
    return items;
}

// "{hash}:{file}" and "{hash}^:{file}" for each commit, one a line.
QByteArray fileVersionsRequest(const QString& file, const QStringList& hashes)
{
    const QByteArray path = file.toUtf8();
    QByteArray request;
    for (const QString& hash : hashes) {
        // Anything but a plain commit name could ask for another object than this file's.
        const bool plain = !hash.isEmpty() && std::all_of(hash.cbegin(), hash.cend(), [](QChar c) {
            return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        });
        const QByteArray name = plain ? hash.toLatin1() : QByteArrayLiteral("0000000");
        request.append(name).append(':').append(path).append('\n');
        request.append(name).append("^:").append(path).append('\n');
    }
    return request;
}

// The answers of cat-file --batch, in the order asked: commit, parent, commit, parent, ...
QList<GitService::FileVersions> parseFileVersions(const QByteArray& out, qsizetype commits)
{
    QList<GitService::FileVersions> versions(commits);
    qsizetype position = 0;
    for (qsizetype answer = 0; answer < commits * 2; ++answer) {
        const qsizetype lineEnd = out.indexOf('\n', position);
        if (lineEnd < 0) {
            break;
        }
        const QList<QByteArray> header = out.mid(position, lineEnd - position).split(' ');
        position = lineEnd + 1;
        if (header.size() != 3) {
            continue; // "{name} missing" (or ambiguous): no such file there
        }
        bool sized = false;
        const qsizetype size = header[2].toLongLong(&sized);
        if (!sized || position + size > out.size()) {
            break;
        }
        const QByteArray content = out.mid(position, size);
        position += size + 1; // the content is followed by a line end
        if (header[1] != "blob") {
            continue;
        }
        GitService::FileVersions& entry = versions[answer / 2];
        (answer % 2 == 0 ? entry.atCommit : entry.atParent) = content;
    }
    return versions;
}

} // namespace

GitService::GitService(QString repositoryDirectory)
    : directory_(std::move(repositoryDirectory))
    , pushState_(std::make_shared<PushState>())
{
}

GitService::~GitService()
{
    // A push still running finishes on its own, but there is nobody left to tell.
    pushState_->serviceAlive = false;
}

void GitService::setErrorCallback(ErrorCallback callback)
{
    pushState_->onError = std::move(callback);
}

void GitService::setTimeLimit(std::chrono::milliseconds limit)
{
    timeLimit_ = limit;
    runner_.setTimeLimit(limit);
}

int GitService::pendingPushes() const
{
    return pushState_->pending;
}

QCoro::Task<GitResult> GitService::git(QStringList arguments, QByteArray input)
{
    co_return co_await runner_.run(std::move(arguments), directory_, GitRunner::Reach::local, std::move(input));
}

QCoro::Task<bool> GitService::checkGitAvailability()
{
    GitRunner runner(GitRunner::locate());
    runner.setTimeLimit(timeLimit_);
    const QStringList arguments{QStringLiteral("--version")};
    const GitResult result = co_await runner.run(arguments, QString());
    available_ = result.succeeded();
    if (available_) {
        runner_ = runner;
    }
    co_return available_;
}

QCoro::Task<> GitService::initRepository()
{
    if (!available_) {
        co_return;
    }
    const auto lock = co_await repositoryMutex_.lock();
    QDir().mkpath(directory_);
    const QDir directory(directory_);
    // A ".git" file (a linked work tree) is a repository as much as a folder is.
    if (QFileInfo::exists(directory.filePath(QStringLiteral(".git")))) {
        co_await ensureIdentity();
        co_await ensureLocalExclusions();
        co_return;
    }

    const QStringList init{QStringLiteral("init")};
    co_await git(init);
    QFile ignoreFile(directory.filePath(QStringLiteral(".gitignore")));
    if (ignoreFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ignoreFile.write(kIgnoreFileContent.toUtf8());
        ignoreFile.close();
    }
    co_await ensureIdentity();
    co_await ensureLocalExclusions();
    const QStringList add{QStringLiteral("add"), QStringLiteral(".gitignore")};
    co_await git(add);
    const QStringList commit{QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("Initial commit")};
    co_await git(commit);
}

QCoro::Task<> GitService::ensureIdentity()
{
    // Without a name and an address git refuses every commit, and the history would stay empty
    // without a word. Only what git cannot find anywhere is set, and only in this repository.
    const QStringList query{
        QStringLiteral("config"), QStringLiteral("--get-regexp"), QStringLiteral(R"(^user\.(name|email)$)")};
    const GitResult configured = co_await git(query);
    // Exit code 1: neither is set anywhere. Anything else but 0 is a failure to read.
    if (!configured.started || configured.timedOut || (configured.exitCode != 0 && configured.exitCode != 1)) {
        co_return;
    }
    QMap<QString, QString> values;
    for (const QString& line : outputLines(configured.out)) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString key = (space < 0 ? line : line.left(space)).toLower();
        values.insert(key, space < 0 ? QString() : line.mid(space + 1).trimmed());
    }
    const std::pair<QString, QString> fallbacks[] = {
        {QStringLiteral("user.name"), kFallbackName},
        {QStringLiteral("user.email"), kFallbackEmail},
    };
    for (const auto& [key, value] : fallbacks) {
        // An empty value is refused by commit as much as a missing one.
        if (values.value(key).isEmpty()) {
            const QStringList set{QStringLiteral("config"), QStringLiteral("--local"), key, value};
            co_await git(set);
        }
    }
}

QCoro::Task<> GitService::ensureLocalExclusions()
{
    QString path = QDir(directory_).filePath(QStringLiteral(".git/info/exclude"));
    if (!QFileInfo(QDir(directory_).filePath(QStringLiteral(".git"))).isDir()) {
        // A linked work tree: git knows where its repository is.
        const QStringList query{
            QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("info/exclude")};
        const GitResult located = co_await git(query);
        const QString relative = located.out.trimmed();
        if (!located.succeeded() || relative.isEmpty()) {
            co_return;
        }
        path = QDir(directory_).absoluteFilePath(relative);
    }
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly)) {
        content = file.readAll();
        file.close();
    }
    QStringList present;
    for (const QString& line : outputLines(QString::fromUtf8(content))) {
        present.append(line.trimmed());
    }
    QByteArray addition;
    for (const LocalExclusion& exclusion : kLocalExclusions) {
        if (!present.contains(exclusion.pattern)) {
            addition += (exclusion.comment + QLatin1Char('\n') + exclusion.pattern + QLatin1Char('\n')).toUtf8();
        }
    }
    if (addition.isEmpty()) {
        co_return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        co_return;
    }
    if (!content.isEmpty() && !content.endsWith('\n')) {
        addition.prepend('\n');
    }
    file.write(addition);
}

QCoro::Task<> GitService::commitChanges(QString message)
{
    if (!available_) {
        co_return;
    }
    const auto lock = co_await repositoryMutex_.lock();
    co_await commitLocked(std::move(message));
}

QCoro::Task<> GitService::commitLocked(QString message)
{
    const QStringList add{QStringLiteral("add"), QStringLiteral(".")};
    co_await git(add);
    const QStringList diff{QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")};
    const GitResult staged = co_await git(diff);
    if (!staged.started || staged.exitCode == 0) {
        co_return;
    }
    const QStringList commit{QStringLiteral("commit"), QStringLiteral("-m"), kCommitPrefix + message};
    co_await git(commit);
}

QCoro::Task<> GitService::pushChanges()
{
    if (!available_) {
        co_return;
    }
    const QStringList query{QStringLiteral("branch"), QStringLiteral("--show-current")};
    const GitResult current = co_await git(query);
    QString branch = current.succeeded() ? current.out.trimmed() : QString();
    if (branch.isEmpty()) {
        branch = QStringLiteral("main");
    }
    ++pushState_->pending;
    startDetached(push(runner_, directory_, branch, pushState_), QStringLiteral(u"Git同期に失敗しました"));
}

QCoro::Task<> GitService::push(GitRunner runner, QString directory, QString branch, std::shared_ptr<PushState> state)
{
    struct Pending
    {
        PushState& state;
        ~Pending() { --state.pending; }
    } pending{*state};

    // Two pushes at once could race for the remote's branch and report a failure for nothing.
    const auto turn = co_await state->order.lock();
    const QStringList arguments{QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"), branch};
    const GitResult result = co_await runner.run(arguments, directory, GitRunner::Reach::network);
    if (result.succeeded()) {
        co_return;
    }

    // The remote's address may carry a user name and token; they are never shown.
    const QStringList urlQuery{QStringLiteral("remote"),
                               QStringLiteral("get-url"),
                               QStringLiteral("--push"),
                               QStringLiteral("--all"),
                               QStringLiteral("origin")};
    const GitResult urls = co_await runner.run(urlQuery, directory);
    const QString error = GitRunner::maskCredentials(result.err, outputLines(urls.out)).trimmed();
    diagnostics::info(QStringLiteral("Git push failed: ") + error);
    if (state->serviceAlive && state->onError) {
        state->onError(kPushFailed + error);
    }
}

QCoro::Task<> GitService::setRemote(QString url)
{
    if (!available_) {
        co_return;
    }
    const auto lock = co_await repositoryMutex_.lock();
    const QStringList list{QStringLiteral("remote")};
    const GitResult remotes = co_await git(list);
    // One remote name per line: "my-origin" is not origin.
    const bool hasOrigin = outputLines(remotes.out).contains(QStringLiteral("origin"));
    // "--" keeps an address that begins with "-" from being read as an option.
    const QStringList arguments{QStringLiteral("remote"),
                                hasOrigin ? QStringLiteral("set-url") : QStringLiteral("add"),
                                QStringLiteral("origin"),
                                QStringLiteral("--"),
                                url};
    co_await git(arguments);
}

QCoro::Task<QList<GitHistoryItem>> GitService::getHistory(QString path)
{
    if (!available_) {
        co_return QList<GitHistoryItem>();
    }
    const QStringList arguments{QStringLiteral("log"),
                                QStringLiteral("--follow"),
                                QStringLiteral("--pretty=format:%H|%an|%ad|%s"),
                                QStringLiteral("--date=iso"),
                                QStringLiteral("--"),
                                pathspec(path)};
    const GitResult result = co_await git(arguments);
    if (!result.succeeded()) {
        co_return QList<GitHistoryItem>();
    }
    co_return parseHistory(result.out);
}

QCoro::Task<QList<GitHistoryItem>> GitService::getHistory(QString path, int skip, int count)
{
    if (!available_ || count <= 0) {
        co_return QList<GitHistoryItem>();
    }
    const QStringList arguments{QStringLiteral("log"),
                                QStringLiteral("--follow"),
                                QStringLiteral("--pretty=format:%H|%an|%ad|%s"),
                                QStringLiteral("--date=iso"),
                                QStringLiteral("--skip=") + QString::number(qMax(0, skip)),
                                QStringLiteral("--max-count=") + QString::number(count),
                                QStringLiteral("--"),
                                pathspec(path)};
    const GitResult result = co_await git(arguments);
    if (!result.succeeded()) {
        co_return QList<GitHistoryItem>();
    }
    co_return parseHistory(result.out);
}

QCoro::Task<QList<GitService::FileVersions>> GitService::getFileVersions(QString path, QStringList hashes)
{
    QList<FileVersions> versions(hashes.size());
    if (!available_ || hashes.isEmpty()) {
        co_return versions;
    }
    // cat-file reads one object name a line and answers each with "{id} {type} {size}" and the
    // content, or "{name} missing": a page of entries costs one process, not two per entry.
    const QByteArray request = fileVersionsRequest(pathspec(path), hashes);
    const QStringList arguments{QStringLiteral("cat-file"), QStringLiteral("--batch")};
    const GitResult result = co_await git(arguments, request);
    if (!result.succeeded()) {
        co_return versions;
    }
    co_return parseFileVersions(result.outBytes, hashes.size());
}

QCoro::Task<QSet<QString>> GitService::pathsWithHistory(QString folder)
{
    if (!available_) {
        co_return QSet<QString>();
    }
    // -z: one name per NUL, never quoted, whatever characters it holds.
    const QStringList arguments{QStringLiteral("log"),
                                QStringLiteral("--name-only"),
                                QStringLiteral("--format="),
                                QStringLiteral("-z"),
                                QStringLiteral("--"),
                                pathspec(folder)};
    const GitResult result = co_await git(arguments);
    QSet<QString> paths;
    if (!result.succeeded()) {
        co_return paths;
    }
    for (const QString& name : result.out.split(QChar(0), Qt::SkipEmptyParts)) {
        paths.insert(name);
    }
    co_return paths;
}

QCoro::Task<> GitService::rollbackToCommit(QString path, QString hash)
{
    if (!available_) {
        co_return;
    }
    const QString file = pathspec(path);
    // checkout reads a leading "-" as an option even before "--", and this git has no way to say
    // otherwise; no commit name begins with one.
    if (hash.startsWith(QLatin1Char('-'))) {
        throw AppException(kRollbackFailed + QStringLiteral(u"コミットの指定が正しくありません: ") + hash);
    }
    const auto lock = co_await repositoryMutex_.lock();
    const QStringList arguments{QStringLiteral("checkout"), hash, QStringLiteral("--"), file};
    const GitResult result = co_await git(arguments);
    if (!result.succeeded()) {
        throw AppException(kRollbackFailed + GitRunner::maskCredentials(result.err));
    }
    co_await commitLocked(QStringLiteral("Rollback ") + file + QStringLiteral(" to ") + hash);
}

QCoro::Task<bool> GitService::testConnection(QString url)
{
    if (!available_) {
        co_return false;
    }
    const QStringList arguments{QStringLiteral("ls-remote"), QStringLiteral("--"), url};
    const GitResult result = co_await runner_.run(arguments, QString(), GitRunner::Reach::network);
    co_return result.succeeded();
}
