/*
 * Describes how two versions of a task differ and words the commit messages for task and settings
 * changes. taskDiffEntries() compares the fields one by one and yields label, old text and new
 * text; generateTaskDiff() joins those entries into a single line and cuts it to length.
 * taskUpdatedCommitMessage() has room for such a line as its description. Values are compared as
 * they are but shown through the small text helpers, so secrets are masked before they reach an
 * entry.
 */
#include "utils/task_diff.h"

#include <QStringList>

namespace {

// The label brings its own separator: "名前: " with A and B gives 名前: "A" -> "B".
QString quoted(const QString& label, const QString& oldValue, const QString& newValue)
{
    return label + QLatin1Char('"') + oldValue + QStringLiteral("\" -> \"") + newValue + QLatin1Char('"');
}

// A missing value and an empty one look the same in the text, both as "".
QString textOrEmpty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The mask tells that a secret is set, not what it is. Adding one shows an empty text turning into
// the mask; replacing one shows the mask on both sides, and the entry's presence alone tells of
// the change.
QString secretShown(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? kMaskedSecret.toString() : QString();
}

QString dateTimeText(const std::optional<DateTime>& value)
{
    return value ? value->toIsoString() : QString();
}

// Each dependency reads as the parent's id with the rule in parentheses, in list order.
QString dependenciesText(const QList<TaskDependency>& dependencies)
{
    QStringList parts;
    parts.reserve(dependencies.size());
    for (const auto& dependency : dependencies) {
        parts << dependency.parentTaskId() + QLatin1Char('(') + enumName(dependency.rule()) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(", "));
}

// Lengths are in UTF-16 units and the three dots count toward the limit. If the limit were 10, a
// text of 11 units would keep 7 and end up at exactly 10; with a surrogate pair across units 7 and
// 8 it would keep 6 and end up at 9.
QString cutToMaxLength(const QString& text)
{
    if (text.size() <= kMaxTaskDiffLength) {
        return text;
    }
    qsizetype keep = kMaxTaskDiffLength - 3;
    // The subject goes to git as UTF-8: half of a surrogate pair would arrive as a replacement
    // character, so a pair that straddles the cut goes as a whole.
    if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) {
        --keep;
    }
    return text.left(keep) + QStringLiteral("...");
}

} // namespace

// Order counts: the same dependencies listed in another order are a difference. Only the parent
// and the rule are compared, the same two things dependenciesText() shows.
bool compareDependencies(const QList<TaskDependency>& oldDependencies, const QList<TaskDependency>& newDependencies)
{
    if (oldDependencies.size() != newDependencies.size()) {
        return false;
    }
    // The sizes are equal by now, so one index serves both lists.
    for (qsizetype i = 0; i < oldDependencies.size(); ++i) {
        if (oldDependencies[i].parentTaskId() != newDependencies[i].parentTaskId() ||
            oldDependencies[i].rule() != newDependencies[i].rule()) {
            return false;
        }
    }
    return true;
}

QString notifyMethodLabel(NotifyMethod method)
{
    // There is no default case, so a compiler with switch warnings on can point out a new method
    // without a label. A value outside the cases falls through to its enum name.
    switch (method) {
    case NotifyMethod::system:
        return QStringLiteral("システム通知のみ");
    case NotifyMethod::slack:
        return QStringLiteral("Slackのみ");
    case NotifyMethod::discord:
        return QStringLiteral("Discordのみ");
    case NotifyMethod::line:
        return QStringLiteral("LINEのみ");
    case NotifyMethod::webhook:
        return QStringLiteral("汎用Webhookのみ");
    case NotifyMethod::both:
        return QStringLiteral("システム通知 + Slack");
    case NotifyMethod::bothDiscord:
        return QStringLiteral("システム通知 + Discord");
    case NotifyMethod::bothLine:
        return QStringLiteral("システム通知 + LINE");
    case NotifyMethod::bothWebhook:
        return QStringLiteral("システム通知 + 汎用Webhook");
    case NotifyMethod::none:
        return QStringLiteral("通知なし");
    }
    return enumName(method);
}

// The entries come in the fixed order of the tests below, which is also the order in the commit
// text, so what stands last is the first to be lost when that text is cut. A field without a test
// here never shows up as a change, so a new task field needs its own block. No differences give an
// empty list.
QList<TaskDiffEntry> taskDiffEntries(const Task& oldTask, const Task& newTask)
{
    const Task::Fields& a = oldTask.fields();
    const Task::Fields& b = newTask.fields();
    QList<TaskDiffEntry> entries;

    if (a.name != b.name) {
        entries.append({QStringLiteral("名前"), a.name, b.name});
    }
    if (a.command != b.command) {
        entries.append({QStringLiteral("コマンド"), a.command, b.command});
    }
    if (a.workingDir != b.workingDir) {
        entries.append({QStringLiteral("作業ディレクトリ"), textOrEmpty(a.workingDir), textOrEmpty(b.workingDir)});
    }
    if (a.scheduleType != b.scheduleType) {
        entries.append({QStringLiteral("スケジュールタイプ"), enumName(a.scheduleType), enumName(b.scheduleType)});
    }
    if (a.cronExpression != b.cronExpression) {
        entries.append({QStringLiteral("Cron式"), textOrEmpty(a.cronExpression), textOrEmpty(b.cronExpression)});
    }
    if (a.runAt != b.runAt) {
        entries.append({QStringLiteral("実行日時"), dateTimeText(a.runAt), dateTimeText(b.runAt)});
    }
    if (a.enabled != b.enabled) {
        entries.append({QStringLiteral("有効状態"),
                        a.enabled ? QStringLiteral("true") : QStringLiteral("false"),
                        b.enabled ? QStringLiteral("true") : QStringLiteral("false")});
    }
    if (a.notifyMethod != b.notifyMethod) {
        entries.append(
            {QStringLiteral("通知方法"), notifyMethodLabel(a.notifyMethod), notifyMethodLabel(b.notifyMethod)});
    }
    // For this and the other webhook addresses and the token, the real values are compared but
    // only secretShown() goes into the entry; passing the field itself would put the secret into
    // the commit message.
    if (a.slackWebhookUrl != b.slackWebhookUrl) {
        entries.append(
            {QStringLiteral("Slack Webhook"), secretShown(a.slackWebhookUrl), secretShown(b.slackWebhookUrl)});
    }
    if (a.discordWebhookUrl != b.discordWebhookUrl) {
        entries.append(
            {QStringLiteral("Discord Webhook"), secretShown(a.discordWebhookUrl), secretShown(b.discordWebhookUrl)});
    }
    if (a.lineNotifyToken != b.lineNotifyToken) {
        entries.append(
            {QStringLiteral("LINEトークン"), secretShown(a.lineNotifyToken), secretShown(b.lineNotifyToken)});
    }
    if (a.customWebhookUrl != b.customWebhookUrl) {
        entries.append(
            {QStringLiteral("カスタムWebhook"), secretShown(a.customWebhookUrl), secretShown(b.customWebhookUrl)});
    }
    if (a.customNotificationTitle != b.customNotificationTitle) {
        entries.append({QStringLiteral("カスタム通知タイトル"),
                        textOrEmpty(a.customNotificationTitle),
                        textOrEmpty(b.customNotificationTitle)});
    }
    if (a.customNotificationBody != b.customNotificationBody) {
        entries.append({QStringLiteral("カスタム通知本文"),
                        textOrEmpty(a.customNotificationBody),
                        textOrEmpty(b.customNotificationBody)});
    }
    if (a.retryCount != b.retryCount) {
        entries.append({QStringLiteral("リトライ回数"), QString::number(a.retryCount), QString::number(b.retryCount)});
    }
    if (a.retryInterval != b.retryInterval) {
        entries.append(
            {QStringLiteral("リトライ間隔"), QString::number(a.retryInterval), QString::number(b.retryInterval)});
    }
    // Tags are compared as a list, so moving one to another place is reported too.
    if (a.tags != b.tags) {
        entries.append({QStringLiteral("タグ"), a.tags.join(QStringLiteral(", ")), b.tags.join(QStringLiteral(", "))});
    }
    // Names only: the values are secrets, even encrypted.
    if (!a.encryptedEnv.sameEntries(b.encryptedEnv)) {
        entries.append({QStringLiteral("環境変数キー"),
                        a.encryptedEnv.keys().join(QStringLiteral(", ")),
                        b.encryptedEnv.keys().join(QStringLiteral(", "))});
    }
    if (!compareDependencies(a.dependencies, b.dependencies)) {
        entries.append(
            {QStringLiteral("依存タスク"), dependenciesText(a.dependencies), dependenciesText(b.dependencies)});
    }

    return entries;
}

// A new name and a retry count going from 0 to 3 give: 名前: "A" -> "B", リトライ回数: "0" -> "3". Two
// tasks without differences give an empty string, which taskUpdatedCommitMessage() understands as
// no description.
QString generateTaskDiff(const Task& oldTask, const Task& newTask)
{
    QStringList parts;
    for (const TaskDiffEntry& entry : taskDiffEntries(oldTask, newTask)) {
        parts << quoted(entry.label + QStringLiteral(": "), entry.oldValue, entry.newValue);
    }
    // Cut after joining, so the limit holds for the whole line and the last entry may stop in the
    // middle of a value.
    return cutToMaxLength(parts.join(QStringLiteral(", ")));
}

QString taskCreatedCommitMessage(const QString& name)
{
    return QStringLiteral("タスク \"") + name + QStringLiteral("\" の新規追加");
}

// The length limit covers the description alone; the name and the fixed words come on top, so the
// full message can be longer.
QString taskUpdatedCommitMessage(const QString& name, const QString& changeDescription)
{
    QString message = QStringLiteral("タスク \"") + name + QStringLiteral("\" の設定更新");
    // Without a description the parentheses are left out as well.
    if (!changeDescription.isEmpty()) {
        message += QStringLiteral(" (") + changeDescription + QLatin1Char(')');
    }
    return message;
}

// The name is optional here; a task whose name is not known is called "不明なタスク".
QString taskDeletedCommitMessage(const std::optional<QString>& name)
{
    return QStringLiteral("タスク \"") + name.value_or(QStringLiteral("不明なタスク")) + QStringLiteral("\" の削除");
}

// The state is written as true or false, the same words the enabled entry of a diff uses.
QString taskEnabledCommitMessage(const QString& name, bool enabled)
{
    return QStringLiteral("タスク \"") + name + QStringLiteral("\" の有効状態切り替え (") +
           (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

QString settingsCommitMessage()
{
    return QStringLiteral("グローバル設定の更新");
}
