/*
 * Turns a commit of a task file into a heading and rows of changed fields. Two sources feed it:
 * the file's contents at the commit and its parent, compared field by field, and otherwise the
 * text of the commit subject. Both paths strip the automatic prefix first. The version path still
 * leans on the subject for its heading, and falls back to the subject parser when the subject has
 * an unfamiliar form.
 */
#include "utils/commit_diff.h"

#include "models/json.h"
#include "models/task.h"
#include "utils/task_diff.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kCommitPrefix = QStringLiteral("Auto-commit: ");

QString withoutPrefix(const QString& subject)
{
    return subject.startsWith(kCommitPrefix) ? subject.mid(kCommitPrefix.size()) : subject;
}

// Trims white space and takes off one pair of enclosing double quotes.
QString unquoted(const QString& text)
{
    QString result = text.trimmed();
    // A lone quote both starts and ends the text, so the size test keeps it from being taken for a
    // pair.
    if (result.size() > 1 && result.startsWith(QLatin1Char('"')) && result.endsWith(QLatin1Char('"'))) {
        result = result.mid(1, result.size() - 2);
    }
    return result;
}

QList<DiffRowData> rowsOfDetail(const QString& detail)
{
    // The label may hold neither colon nor comma, so a second match begins after the separating
    // comma: `A: "1" -> "2", B: "3" -> "4"` gives rows A and B. The leading space left on B is
    // trimmed below.
    static const QRegularExpression quotedEntry(QStringLiteral("([^:,]+?):\\s*\"(.*?)\"\\s*->\\s*\"(.*?)\""));
    QList<DiffRowData> rows;
    for (auto it = quotedEntry.globalMatch(detail); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        rows.append({match.captured(1).trimmed(), match.captured(2), match.captured(3)});
    }
    if (!rows.isEmpty()) {
        return rows;
    }
    // Descriptions without quoted values (the on/off switch writes only the new state).
    for (const QString& piece : detail.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList parts = piece.split(QStringLiteral(": "));
        // A piece without exactly one ": " cannot be divided safely into label and value, so it is
        // kept whole as an old value with no label.
        if (parts.size() != 2) {
            rows.append({QString(), piece, QString()});
            continue;
        }
        const QString label = parts[0].trimmed();
        const QStringList values = parts[1].split(QStringLiteral(" -> "));
        if (values.size() == 2) {
            rows.append({label, unquoted(values[0]), unquoted(values[1])});
        } else {
            rows.append({label, parts[1], QString()});
        }
    }
    return rows;
}

// Absent content and content that fails to parse both end as none, so callers need only one test
// and no exception leaves here.
std::optional<Task> taskOf(const std::optional<QByteArray>& content)
{
    if (!content) {
        return std::nullopt;
    }
    try {
        return Task::fromJson(json::parse(*content));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The subject's words before the description. The history's own subjects are known by their
// beginning, which holds the task's name as it was after the change, so the split does not
// depend on where the first "(" happens to be.
QString headingOf(const QString& text, const QString& name)
{
    const QString named = QStringLiteral("タスク \"") + name + QLatin1Char('"');
    const QString headings[] = {named + QStringLiteral(" の設定更新"), named + QStringLiteral(" の有効状態切り替え")};
    for (const QString& heading : headings) {
        // For a task named `a (b)` the whole quoted name stays in the heading, where the split at
        // the first "(" would cut it after `a`.
        if (text.startsWith(heading + QStringLiteral(" (")) && text.endsWith(QLatin1Char(')'))) {
            return heading;
        }
    }
    return parseCommitSubject(text).heading;
}

} // namespace

CommitDiff parseCommitSubject(const QString& subject)
{
    const QString text = withoutPrefix(subject);
    // The lazy first group stops at the first "(", while the anchor makes the second run to the
    // closing ")" at the end.
    static const QRegularExpression described(QStringLiteral("^(.*?)\\s*\\((.*?)\\)$"));
    const QRegularExpressionMatch match = described.match(text);
    if (!match.hasMatch()) {
        return {text, {}};
    }
    QList<DiffRowData> rows = rowsOfDetail(match.captured(2));
    // An empty description, "()", yields no rows; the text then keeps its parentheses.
    if (rows.isEmpty()) {
        return {text, {}};
    }
    return {match.captured(1), std::move(rows)};
}

std::optional<CommitDiff> commitDiffFromVersions(const QString& subject,
                                                 const std::optional<QByteArray>& atCommit,
                                                 const std::optional<QByteArray>& atParent)
{
    const std::optional<Task> after = taskOf(atCommit);
    const std::optional<Task> before = taskOf(atParent);
    if (!after || !before) {
        return std::nullopt;
    }
    const QString text = withoutPrefix(subject);
    QList<DiffRowData> rows;
    for (const TaskDiffEntry& entry : taskDiffEntries(*before, *after)) {
        rows.append({entry.label, entry.oldValue, entry.newValue});
    }
    if (rows.isEmpty()) {
        // Only what the table leaves out changed (the time stamps, the run target).
        return CommitDiff{text, {}};
    }
    return CommitDiff{headingOf(text, after->name()), std::move(rows)};
}

CommitDiff
commitDiff(const QString& subject, const std::optional<QByteArray>& atCommit, const std::optional<QByteArray>& atParent)
{
    // A result without rows still counts here, so the subject's description is not parsed into
    // rows when the versions were readable.
    if (std::optional<CommitDiff> fromFiles = commitDiffFromVersions(subject, atCommit, atParent)) {
        return *std::move(fromFiles);
    }
    return parseCommitSubject(subject);
}
