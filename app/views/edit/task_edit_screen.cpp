/*
 * Builds the page on which a task is created or edited, and hands the saved task back to the code
 * that opened it. The inputs write each change into one shared form value, and the check before
 * saving reads that value instead of the widgets. The form is opened before the sections are
 * built, since the builders fill their widgets from it; the show functions then hide what the
 * current choices do not need. Saving checks the form, locks the page, awaits the supplied save
 * function, and then either closes the page or unlocks it with an error message. Dialogs and
 * saving are coroutines during which the page may be destroyed, so they check a guarded pointer
 * before touching it again.
 */
#include "views/edit/task_edit_screen.h"

#include "models/ssh_profile.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_provider.h"
#include "services/ai/ai_provider.h"
#include "services/ai/ai_service.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/form_field.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/page_header.h"
#include "views/components/password_field.h"
#include "views/components/plain_label.h"
#include "views/components/segmented_control.h"
#include "views/edit/ai_command_dialog.h"
#include "views/edit/command_area.h"
#include "views/edit/cron_input_field.h"
#include "views/edit/date_time_picker_dialog.h"
#include "views/edit/env_vars_section.h"
#include "views/edit/predecessors_section.h"
#include "views/edit/ssh_profile_dialog.h"
#include "views/history/task_history_list.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QUuid>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kIconPixels = 18;
constexpr int kCommandMinLines = 3;
constexpr int kCommandMaxLines = 8;
constexpr int kBodyLines = 3;
// The transient message of a run time in the past: red, four seconds.
constexpr QRgb kPastBackground = 0xFFF87171;

// The values of the two target segments. The handler in buildBasicSection() compares with kSsh,
// and any other value means a local run.
const QString kLocal = QStringLiteral("local");
const QString kSsh = QStringLiteral("ssh");
const QString kPerTaskHint = QStringLiteral("空欄の場合はグローバル設定を使用します");

QLineEdit* lineEdit(const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    return edit;
}

// A field for a webhook address or token that belongs to this task alone; its hint says that the
// global setting applies while it is empty. Callers connect to textChanged after this returns, so
// filling in the stored text does not run their handlers.
PasswordField* secretField(const QString& text, QWidget* parent)
{
    auto* field = new PasswordField(parent);
    field->lineEdit()->setPlaceholderText(kPerTaskHint);
    field->setText(text);
    return field;
}

QPlainTextEdit* textArea(const QString& hint, const QString& text, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setPlainText(text);
    // Tab moves on to the next field, as in every other field of the form.
    edit->setTabChangesFocus(true);
    return edit;
}

// The height of a text area showing `lines` lines of its font.
int textAreaHeight(const QPlainTextEdit* edit, int lines)
{
    // The document margin counts twice, above and below the text. With a line spacing of 18, three
    // lines, a document margin of 4 and no contents margins the result is 54 + 8 + 0 + 4 = 66.
    const QMarginsF margins = edit->contentsMargins();
    return QFontMetrics(edit->font()).lineSpacing() * lines + static_cast<int>(edit->document()->documentMargin() * 2) +
           static_cast<int>(margins.top() + margins.bottom()) + 4;
}

QString titleFor(TaskEditMode mode)
{
    return mode == TaskEditMode::edit ? QStringLiteral("タスク設定の編集") : QStringLiteral("タスク設定の作成");
}

} // namespace

// The order here is the order in the combo box. The box stores the enum value with each row, so
// rows can be moved without changing what a task means. A method left out of this list would not
// be found by findData(), and a task using it would open with nothing selected.
const QList<std::pair<NotifyMethod, QString>>& TaskEditScreen::notifyMethodItems()
{
    static const QList<std::pair<NotifyMethod, QString>> items = {
        {NotifyMethod::system, QStringLiteral("システム通知のみ")},
        {NotifyMethod::slack, QStringLiteral("Slackのみ")},
        {NotifyMethod::discord, QStringLiteral("Discordのみ")},
        {NotifyMethod::line, QStringLiteral("LINEのみ")},
        {NotifyMethod::webhook, QStringLiteral("汎用Webhookのみ")},
        {NotifyMethod::both, QStringLiteral("システム通知 + Slack")},
        {NotifyMethod::bothDiscord, QStringLiteral("システム通知 + Discord")},
        {NotifyMethod::bothLine, QStringLiteral("システム通知 + LINE")},
        {NotifyMethod::bothWebhook, QStringLiteral("システム通知 + 汎用Webhook")},
        {NotifyMethod::none, QStringLiteral("通知なし")},
    };
    return items;
}

// Shows the time to the minute; seconds are left out. Without a time it says so instead of
// returning an empty text.
QString TaskEditScreen::runAtText(const std::optional<DateTime>& runAt)
{
    if (!runAt) {
        return QStringLiteral("実行日時: 未設定");
    }
    return QStringLiteral("実行日時: ") + runAt->toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Any mode other than create needs a task; without one the page falls back to create. So original_
// is set whenever mode_ is edit, which buildHistoryColumn() relies on when it reads the task's id.
// newId_ is drawn once per page, so saving again after a failure offers the same id and not a
// second one.
TaskEditScreen::TaskEditScreen(
    const ViewContext& context, TaskEditMode mode, std::optional<Task> task, SaveTask saveTask, QWidget* parent)
    : Page(parent)
    , context_(context)
    , mode_(task || mode == TaskEditMode::create ? mode : TaskEditMode::create)
    , original_(std::move(task))
    , saveTask_(std::move(saveTask))
    , newId_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("TaskEditScreen"));
    setAccessibleName(titleFor(mode_));
    form_ = TaskForm::open(mode_,
                           original_,
                           context_.state.settings.settings().defaultNotifyMethod(),
                           DateTime::fromQDateTime(context_.clock.now()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PageHeader(titleFor(mode_), QStringLiteral("edit_note"), this);
    // Leaving without a value is what open() reports as no task. The test of saving_ keeps the
    // page in place while a save is still running.
    connect(header_, &PageHeader::backRequested, this, [this] {
        if (!saving_) {
            finish();
        }
    });
    column->addWidget(header_);

    // The form: scrollable, centred, no wider than kMaxFormWidth.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("TaskEditScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* canvas = new QWidget(scroll_);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(24, 20, 24, 24);
    centring->setSpacing(0);
    content_ = new QWidget(canvas);
    content_->setMaximumWidth(kMaxFormWidth);
    // The form, and in edit mode the revision history beside it or below it.
    outer_ = new QBoxLayout(QBoxLayout::LeftToRight, content_);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(24);
    formArea_ = new QWidget(content_);
    columns_ = new QBoxLayout(QBoxLayout::LeftToRight, formArea_);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(24);

    auto* left = new QWidget(content_);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(20);
    leftColumn->addWidget(buildBasicSection());
    leftColumn->addStretch(1);
    auto* right = new QWidget(content_);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(20);
    rightColumn->addWidget(buildScheduleSection());
    rightColumn->addWidget(buildNotificationSection());
    rightColumn->addWidget(buildVariablesSection());
    rightColumn->addWidget(buildPredecessorsSection());
    rightColumn->addWidget(buildRetrySection());
    rightColumn->addStretch(1);
    columns_->addWidget(left, 1);
    columns_->addWidget(right, 1);
    // The form has stretch 2 and the history column gets 1. placeColumns() works out the form's
    // width from the same split, so the two stretches and that formula have to change together.
    outer_->addWidget(formArea_, 2);
    // In the other modes the history widgets and the toggle are not created, which is why their
    // users test the pointers first.
    if (mode_ == TaskEditMode::edit) {
        buildHistoryColumn();
    }

    // Spacers on both sides take what is left beyond the widest the form may be.
    centring->addStretch(1);
    // With 100 shares against one on each side, the content takes nearly all of the width until it
    // reaches its maximum; only then do the spacers grow.
    centring->addWidget(content_, 100);
    centring->addStretch(1);
    scroll_->setWidget(canvas);
    // These two calls have to follow setWidget(), which switches on the automatic background fill
    // of the widget it is given. Called earlier, the canvas would still paint its own background
    // over the page's.
    scroll_->viewport()->setAutoFillBackground(false);
    canvas->setAutoFillBackground(false);
    // The viewport is watched, not the page, because a vertical scroll bar can change the width
    // left for the form while the page keeps its size.
    scroll_->viewport()->installEventFilter(this);
    column->addWidget(scroll_, 1);

    // The bottom bar.
    bottomBar_ = new QWidget(this);
    bottomBar_->setObjectName(QStringLiteral("TaskEditButtons"));
    bottomBar_->setAttribute(Qt::WA_StyledBackground, true);
    auto* buttons = new QHBoxLayout(bottomBar_);
    buttons->setContentsMargins(24, 12, 24, 16);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), bottomBar_);
    cancel_->setProperty("variant", QStringLiteral("outlined"));
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!saving_) {
            finish();
        }
    });
    buttons->addWidget(cancel_);
    save_ = new QPushButton(mode_ == TaskEditMode::edit ? QStringLiteral("更新する") : QStringLiteral("作成する"),
                            bottomBar_);
    save_->setObjectName(QStringLiteral("TaskSaveButton"));
    save_->setProperty("variant", QStringLiteral("filled"));
    save_->setCursor(Qt::PointingHandCursor);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] {
        startDetached(save(), QStringLiteral("タスクを保存できませんでした"));
    });
    buttons->addWidget(save_);
    column->addWidget(bottomBar_);
    // Saving from the keyboard wherever the focus is (Enter alone belongs to the field: the
    // command and the notification body take new lines).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                     QKeySequence(QKeySequence::Save)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on the page or on something inside it, and do not fire
        // for other parts of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The shortcuts click the button instead of calling save() themselves. A disabled button
        // ignores click(), so the keys do nothing while a save is running.
        connect(shortcut, &QShortcut::activated, save_, &QPushButton::click);
    }

    // The builders create every field whatever the form says, so these calls bring the visibility,
    // the run time and the command's height in line with it once.
    showTargetFields();
    showScheduleFields();
    showNotifyFields();
    showRunAt();
    fitCommandHeight();
    setInitialFocus(name_);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &TaskEditScreen::applyTheme);
    connect(&context_.state.profiles, &SshProfileProvider::profilesChanged, this, &TaskEditScreen::fillProfiles);
    applyTheme();
}

// Suspends until the page is finished. An invalid result means that it was left without saving or
// after a rollback; otherwise the result holds the task exactly as it was given to the save
// function.
QCoro::Task<std::optional<Task>>
TaskEditScreen::open(const ViewContext& context, TaskEditMode mode, std::optional<Task> task, SaveTask save)
{
    auto* screen = new TaskEditScreen(context, mode, std::move(task), std::move(save));
    const QVariant result = co_await context.pages.push(screen);
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.value<Task>();
}

// ---------------------------------------------------------------------------------------------
// Sections

QWidget* TaskEditScreen::section(const QString& title, const QString& iconName, QWidget* body)
{
    // Wraps `body` in a titled frame; adding it to the layout moves it from its first parent into
    // that frame. The icon's name is kept as a property because the picture depends on the theme:
    // the label stays empty until applyTheme() draws it.
    auto* frame = new QFrame(content_);
    frame->setObjectName(QStringLiteral("TaskEditSection"));
    frame->setProperty("role", QStringLiteral("section"));
    frame->setProperty("iconName", iconName);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* icon = new QLabel(frame);
    icon->setFixedSize(22, 22);
    heading->addWidget(icon);
    auto* label = plainLabel(title, frame);
    label->setFont(app_fonts::ui(16, QFont::Bold));
    heading->addWidget(label, 1);
    layout->addLayout(heading);
    layout->addWidget(body);
    // These three lists run in parallel: applyTheme() takes the icon name from sections_ and the
    // label from sectionIcons_ at the same index. Append to all of them or to none.
    sections_.append(frame);
    sectionTitles_.append(label);
    sectionIcons_.append(icon);
    return frame;
}

// Each input is filled from form_ first and connected afterwards, so building the section does not
// run the change handlers. Fields that can carry an error clear it as soon as their value is
// edited.
QWidget* TaskEditScreen::buildBasicSection()
{
    auto* body = new QWidget(content_);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    name_ = lineEdit(QStringLiteral("例: Daily DB Backup"), body);
    // A copy's name may already be longer than a new name may be; it is never cut.
    name_->setMaxLength(std::max<int>(TaskForm::kMaxNameLength, form_.name.size()));
    name_->setText(form_.name);
    nameField_ = new FormField(QStringLiteral("タスク名 (必須)"), name_, body);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.name = text;
        nameField_->setError(QString());
    });
    layout->addWidget(nameField_);

    target_ = new SegmentedControl({{kLocal, QStringLiteral("ローカル"), QStringLiteral("laptop")},
                                    {kSsh, QStringLiteral("リモートSSH"), QStringLiteral("lan")}},
                                   body);
    // Set before the connection below is made: its handler calls showTargetFields(), which needs
    // the profile and working directory fields, and those are created further down.
    target_->setValue(form_.runTarget == RunTarget::ssh ? kSsh : kLocal);
    targetField_ = new FormField(QStringLiteral("実行先"), target_, body);
    target_->setAccessibleName(QStringLiteral("実行先"));
    connect(target_, &SegmentedControl::valueChanged, this, [this](const QString& value) {
        form_.runTarget = value == kSsh ? RunTarget::ssh : RunTarget::local;
        showTargetFields();
    });
    layout->addWidget(targetField_);

    auto* profileRow = new QWidget(body);
    auto* profileLayout = new QHBoxLayout(profileRow);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->setSpacing(8);
    profile_ = new QComboBox(profileRow);
    profile_->setPlaceholderText(QStringLiteral("接続先ホストを選択"));
    profileLayout->addWidget(profile_, 1);
    manageProfiles_ = new QPushButton(QStringLiteral("管理"), profileRow);
    manageProfiles_->setProperty("variant", QStringLiteral("outlined"));
    manageProfiles_->setCursor(Qt::PointingHandCursor);
    manageProfiles_->setAutoDefault(false);
    connect(manageProfiles_, &QPushButton::clicked, this, [this] {
        startDetached(manageProfiles(), QStringLiteral("SSHプロファイルの管理を開けませんでした"));
    });
    profileLayout->addWidget(manageProfiles_);
    profileField_ = new FormField(QStringLiteral("SSH接続プロファイル (必須)"), profileRow, body);
    profile_->setAccessibleName(QStringLiteral("SSH接続プロファイル (必須)"));
    // The field's input is the row, which holds both the box and the button. showProblems()
    // follows this proxy, so a missing profile puts the focus on the box.
    profileRow->setFocusProxy(profile_);
    fillProfiles();
    // activated() comes only from a choice made by the user, unlike currentIndexChanged(), so
    // refilling the box in fillProfiles() cannot overwrite the id in the form.
    connect(profile_, &QComboBox::activated, this, [this](int index) {
        const QString id = profile_->itemData(index).toString();
        form_.sshProfileId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        profileField_->setError(QString());
    });
    layout->addWidget(profileField_);

    command_ = new CommandArea(body);
    command_->setPlaceholderText(QStringLiteral("例: bash ~/scripts/backup.sh"));
    command_->setPlainText(form_.command);
    command_->setTabChangesFocus(true);
    command_->setFont(app_fonts::mono(13));
    connect(command_->aiButton(), &IconButton::clicked, this, &TaskEditScreen::showAiCommandGenerator);
    command_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    commandField_ = new FormField(QStringLiteral("実行コマンド (必須)"), command_, body);
    connect(command_, &QPlainTextEdit::textChanged, this, [this] {
        form_.command = command_->toPlainText();
        commandField_->setError(QString());
        fitCommandHeight();
    });
    layout->addWidget(commandField_);

    workingDir_ = lineEdit(QStringLiteral("例: /home/user/project"), body);
    workingDir_->setText(form_.workingDir);
    workingDirField_ =
        new FormField(QStringLiteral("作業ディレクトリ (省略時: ホームディレクトリ)"), workingDir_, body);
    connect(workingDir_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.workingDir = text; });
    layout->addWidget(workingDirField_);

    tags_ = lineEdit(QStringLiteral("例: db, backup, deploy"), body);
    tags_->setText(form_.tags);
    tagsField_ = new FormField(QStringLiteral("タグ (コンマ区切りで入力)"), tags_, body);
    connect(tags_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.tags = text; });
    layout->addWidget(tagsField_);

    return section(QStringLiteral("基本情報"), QStringLiteral("info"), body);
}

QWidget* TaskEditScreen::buildScheduleSection()
{
    auto* body = new QWidget(content_);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(24);
    cronRadio_ = new QRadioButton(QStringLiteral("Cron"), body);
    onceRadio_ = new QRadioButton(QStringLiteral("一度だけ実行 (Once)"), body);
    auto* group = new QButtonGroup(body);
    group->addButton(cronRadio_);
    group->addButton(onceRadio_);
    (form_.scheduleType == ScheduleType::cron ? cronRadio_ : onceRadio_)->setChecked(true);
    // One connection is enough: the group is exclusive, so Cron going off means Once going on. It
    // is made after the initial choice because the handler shows and hides cron_ and the run time
    // field, which do not exist yet at that point.
    connect(cronRadio_, &QRadioButton::toggled, this, [this](bool cron) {
        form_.scheduleType = cron ? ScheduleType::cron : ScheduleType::once;
        showScheduleFields();
    });
    kinds->addWidget(cronRadio_);
    kinds->addWidget(onceRadio_);
    kinds->addStretch(1);
    layout->addLayout(kinds);

    // The callback stores the expression even when it is invalid, with the verdict beside it. The
    // form therefore always holds what was last reported, and save() has a separate stop for an
    // invalid expression.
    cron_ = new CronInputField(
        form_.cronExpression,
        context_.clock,
        [this](const QString& expression, bool valid) {
            form_.cronExpression = expression;
            form_.cronValid = valid;
        },
        body);
    layout->addWidget(cron_);

    onceArea_ = new QWidget(body);
    auto* onceRow = new QHBoxLayout(onceArea_);
    onceRow->setContentsMargins(0, 0, 0, 0);
    onceRow->setSpacing(10);
    runAtIcon_ = new QLabel(onceArea_);
    runAtIcon_->setFixedSize(22, 22);
    onceRow->addWidget(runAtIcon_);
    runAtLabel_ = plainLabel(runAtText(form_.runAt), onceArea_);
    runAtLabel_->setFont(app_fonts::mono(14));
    runAtLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    onceRow->addWidget(runAtLabel_, 1);
    runAtButton_ = new QPushButton(QStringLiteral("設定する"), onceArea_);
    runAtButton_->setProperty("variant", QStringLiteral("outlined"));
    runAtButton_->setCursor(Qt::PointingHandCursor);
    runAtButton_->setAutoDefault(false);
    connect(runAtButton_, &QPushButton::clicked, this, [this] {
        startDetached(pickRunAt(), QStringLiteral("日時の選択を開けませんでした"));
    });
    onceRow->addWidget(runAtButton_);
    // As with the profile row, a problem with the run time sends the focus to the button, the one
    // part of this row that can act on it.
    onceArea_->setFocusProxy(runAtButton_);
    runAtField_ = new FormField(QStringLiteral("実行日時"), onceArea_, body);
    // The text beside the icon already starts with the same words. The FormField is still needed
    // to show the error of a missing or past time.
    runAtField_->label()->hide();
    runAtButton_->setAccessibleName(QStringLiteral("実行日時を設定する"));
    layout->addWidget(runAtField_);
    runAtHint_ = plainLabel(QStringLiteral("実行日時が未設定です。「設定する」から日時を選んでください。"), body);
    runAtHint_->setWordWrap(true);
    runAtHint_->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(runAtHint_);

    return section(QStringLiteral("スケジュール設定"), QStringLiteral("schedule"), body);
}

QWidget* TaskEditScreen::buildNotificationSection()
{
    auto* body = new QWidget(content_);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    notify_ = new QComboBox(body);
    // The enum value travels as the row's data, and the handler below reads it back from there.
    // The row number itself means nothing: system sits in row 0 and none in row 9 only because of
    // the list's order.
    for (const auto& [method, text] : notifyMethodItems()) {
        notify_->addItem(text, static_cast<int>(method));
    }
    notify_->setCurrentIndex(notify_->findData(static_cast<int>(form_.notifyMethod)));
    notifyField_ = new FormField(QStringLiteral("通知方法"), notify_, body);
    notifyField_->label()->hide();
    // Connected after the first selection, since showNotifyFields() touches the service, title and
    // body fields that are created below.
    connect(notify_, &QComboBox::currentIndexChanged, this, [this](int index) {
        form_.notifyMethod = static_cast<NotifyMethod>(notify_->itemData(index).toInt());
        showNotifyFields();
    });
    layout->addWidget(notifyField_);

    slack_ = secretField(form_.slackWebhookUrl, body);
    slackField_ = new FormField(QStringLiteral("タスク専用 Slack Webhook URL (任意)"), slack_, body);
    connect(slack_, &PasswordField::textChanged, this, [this](const QString& text) { form_.slackWebhookUrl = text; });
    layout->addWidget(slackField_);
    discord_ = secretField(form_.discordWebhookUrl, body);
    discordField_ = new FormField(QStringLiteral("タスク専用 Discord Webhook URL (任意)"), discord_, body);
    connect(
        discord_, &PasswordField::textChanged, this, [this](const QString& text) { form_.discordWebhookUrl = text; });
    layout->addWidget(discordField_);
    line_ = secretField(form_.lineNotifyToken, body);
    lineField_ = new FormField(QStringLiteral("タスク専用 LINE Notify トークン (任意)"), line_, body);
    connect(line_, &PasswordField::textChanged, this, [this](const QString& text) { form_.lineNotifyToken = text; });
    layout->addWidget(lineField_);
    webhook_ = secretField(form_.customWebhookUrl, body);
    webhookField_ = new FormField(QStringLiteral("タスク専用 汎用Webhook URL (任意)"), webhook_, body);
    connect(
        webhook_, &PasswordField::textChanged, this, [this](const QString& text) { form_.customWebhookUrl = text; });
    layout->addWidget(webhookField_);

    customTitle_ = lineEdit(QStringLiteral("例: [バックアップ]"), body);
    customTitle_->setText(form_.customNotificationTitle);
    customTitleField_ = new FormField(QStringLiteral("カスタム通知タイトル (任意)"), customTitle_, body);
    connect(customTitle_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.customNotificationTitle = text;
    });
    layout->addWidget(customTitleField_);
    customBody_ = textArea(QStringLiteral("例: DB同期は正常に完了しました。（実行結果は自動で追加されます）"),
                           form_.customNotificationBody,
                           body);
    customBody_->setFixedHeight(textAreaHeight(customBody_, kBodyLines));
    customBodyField_ = new FormField(QStringLiteral("カスタム通知本文 (任意)"), customBody_, body);
    connect(customBody_, &QPlainTextEdit::textChanged, this, [this] {
        form_.customNotificationBody = customBody_->toPlainText();
    });
    layout->addWidget(customBodyField_);

    return section(QStringLiteral("通知設定"), QStringLiteral("notifications"), body);
}

QWidget* TaskEditScreen::buildVariablesSection()
{
    // Values are sealed as they are added: a plain value never stays in the form.
    const SecretCipher& secrets = context_.state.secrets;
    // The callback keeps a reference to the application state's cipher, not a copy, so that state
    // has to outlive this page.
    envVars_ = new EnvVarsSection(
        form_.envVars, [&secrets](const QString& plain) { return secrets.encrypt(plain); }, content_);
    // The section's whole list replaces the one in the form on each change, so added, edited and
    // removed variables need no separate handling.
    connect(envVars_, &EnvVarsSection::variablesChanged, this, [this] { form_.envVars = envVars_->variables(); });
    return section(QStringLiteral("安全な環境変数設定"), QStringLiteral("lock"), envVars_);
}

QWidget* TaskEditScreen::buildPredecessorsSection()
{
    // The task the page was opened with is left out of the candidates (a task prepared from a
    // recipe has no id yet, so nothing is left out for it, nor when creating).
    const std::optional<QString> own =
        original_ && !original_->id().isEmpty() ? std::optional<QString>(original_->id()) : std::nullopt;
    // Leaving the task itself out rules out only a direct dependency on itself. A loop through
    // other tasks is a separate outcome of the check in save(), which reports it in a dialog.
    predecessors_ = new PredecessorsSection(form_.dependencies, context_.state.tasks, own, content_);
    connect(predecessors_, &PredecessorsSection::dependenciesChanged, this, [this] {
        form_.dependencies = predecessors_->dependencies();
    });
    return section(QStringLiteral("高度なタスク実行制御"), QStringLiteral("account_tree"), predecessors_);
}

QWidget* TaskEditScreen::buildRetrySection()
{
    auto* body = new QWidget(content_);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    retryCount_ = lineEdit(QStringLiteral("例: 3"), body);
    // This is only a hint to input methods such as on-screen keyboards; other characters can still
    // be typed or pasted. The form therefore takes the raw text, and the check in save() can
    // report a problem for this field.
    retryCount_->setInputMethodHints(Qt::ImhDigitsOnly);
    retryCount_->setText(form_.retryCountText);
    retryCountField_ = new FormField(QStringLiteral("最大リトライ回数"), retryCount_, body);
    connect(retryCount_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.setRetryCountText(text);
        retryCountField_->setError(QString());
    });
    // Aligned to the top, so that when one of the two fields grows taller its neighbour stays
    // where it is.
    layout->addWidget(retryCountField_, 1, Qt::AlignTop);

    retryInterval_ = lineEdit(QStringLiteral("例: 10"), body);
    retryInterval_->setInputMethodHints(Qt::ImhDigitsOnly);
    retryInterval_->setText(form_.retryIntervalText);
    retryIntervalField_ = new FormField(QStringLiteral("リトライ間隔 (秒)"), retryInterval_, body);
    connect(retryInterval_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.setRetryIntervalText(text);
        retryIntervalField_->setError(QString());
    });
    layout->addWidget(retryIntervalField_, 1, Qt::AlignTop);

    return section(QStringLiteral("リトライ設定"), QStringLiteral("replay"), body);
}

// ---------------------------------------------------------------------------------------------
// What is shown

void TaskEditScreen::fillProfiles()
{
    // Clearing and refilling moves the current index several times; listeners hear none of it. The
    // selection itself is not lost, because it is set again from form_ at the end.
    const QSignalBlocker quiet(profile_);
    profile_->clear();
    for (const SshProfile& profile : context_.state.profiles.sshProfiles()) {
        // A profile named "build" on host "build-host" and port 22 reads "build (build-host:22)".
        // The id goes along as data, so two profiles with the same text remain distinct.
        profile_->addItem(QStringLiteral("%1 (%2:%3)").arg(profile.name(), profile.host()).arg(profile.port()),
                          profile.id());
    }
    // A choice that names no stored profile any more is cleared.
    if (form_.sshProfileId && !profileExists(*form_.sshProfileId)) {
        form_.sshProfileId.reset();
    }
    // Index -1 selects nothing and lets the placeholder show. It is set explicitly so that no
    // profile appears chosen while the form holds none.
    profile_->setCurrentIndex(form_.sshProfileId ? profile_->findData(*form_.sshProfileId) : -1);
}

// Searches the list as it is at the moment of the call, so a profile deleted while the page is
// open counts as missing, both when the box is refilled and when the task is checked.
bool TaskEditScreen::profileExists(const QString& id) const
{
    const QList<SshProfile>& profiles = context_.state.profiles.sshProfiles();
    return std::any_of(profiles.begin(), profiles.end(), [&id](const SshProfile& p) { return p.id() == id; });
}

// Only the visibility changes. A working directory typed for a local run stays in the form while
// SSH is selected and is there again after switching back.
void TaskEditScreen::showTargetFields()
{
    const bool ssh = form_.runTarget == RunTarget::ssh;
    profileField_->setVisible(ssh);
    workingDirField_->setVisible(!ssh);
}

void TaskEditScreen::showScheduleFields()
{
    const bool cron = form_.scheduleType == ScheduleType::cron;
    cron_->setVisible(cron);
    runAtField_->setVisible(!cron);
    // The hint appears only for a single run that has no time yet. showRunAt() uses the same
    // condition, so change both together.
    runAtHint_->setVisible(!cron && !form_.runAt);
}

// Hidden fields keep their text, and so does the form: switching from Slack to LINE and back
// brings the Slack address back. As an example, bothLine shows the LINE token, the title and the
// body, while none hides all six fields.
void TaskEditScreen::showNotifyFields()
{
    const NotifyMethod m = form_.notifyMethod;
    slackField_->setVisible(m == NotifyMethod::slack || m == NotifyMethod::both);
    discordField_->setVisible(m == NotifyMethod::discord || m == NotifyMethod::bothDiscord);
    lineField_->setVisible(m == NotifyMethod::line || m == NotifyMethod::bothLine);
    webhookField_->setVisible(m == NotifyMethod::webhook || m == NotifyMethod::bothWebhook);
    customTitleField_->setVisible(m != NotifyMethod::none);
    customBodyField_->setVisible(m != NotifyMethod::none);
}

// Called after form_.runAt has changed; it does not read the time from any widget. Setting a first
// time also makes the hint disappear.
void TaskEditScreen::showRunAt()
{
    runAtLabel_->setText(runAtText(form_.runAt));
    runAtHint_->setVisible(form_.scheduleType == ScheduleType::once && !form_.runAt);
}

QPlainTextEdit* TaskEditScreen::commandEdit() const
{
    return command_;
}

IconButton* TaskEditScreen::aiCommandButton() const
{
    return command_->aiButton();
}

void TaskEditScreen::showAiCommandGenerator()
{
    startDetached(generateCommand(), QStringLiteral("AIコマンド生成を開けませんでした"));
}

QCoro::Task<> TaskEditScreen::generateCommand()
{
    // The settings as they are now: the user may have entered a key since the page opened.
    const ai_provider::Choice choice = ai_provider::choose(context_.state.settings.settings());
    // The page can be destroyed while a dialog is open. After the awaited dialog returns, members
    // may be used only if this pointer is still set.
    QPointer<TaskEditScreen> self = this;
    // A key made only of spaces counts as missing, so the user gets the explanation here and not a
    // failed request later.
    if (choice.apiKey.trimmed().isEmpty()) {
        const ConfirmDialog::TitleIcon warning{QStringLiteral("warning"), QColor::fromRgba(kKeyMissingColor)};
        co_await ConfirmDialog::tell(
            this,
            QStringLiteral("APIキーが未設定です"),
            QStringLiteral("AIコマンド生成機能を利用するには、設定画面で ") + choice.displayName +
                QStringLiteral(" API キーを設定する必要があります。\n"
                               "設定画面の「アプリ環境設定」＞「AI設定」からキーを登録してください。"),
            QStringLiteral("閉じる"),
            warning);
        co_return;
    }
    // A service of its own for this dialog: it is stateless, and aborting it touches no one else.
    auto service = std::make_shared<AiService>();
    // Read once, before the dialog opens, so every request made from that dialog is for the same
    // kind of shell.
    const AiService::CommandShell shell =
        form_.runTarget == RunTarget::ssh ? AiService::CommandShell::remote : AiService::CommandShell::local;
    AiCommandDialog::Generator generator;
    // Everything is captured by value. The two callbacks share ownership of the service, which
    // keeps it alive as long as either of them exists, and neither needs the page.
    generator.generate = [service, choice, shell](QString request) {
        return service->generateCommand(choice.apiKey, choice.model, std::move(request), choice.provider, shell);
    };
    generator.abort = [service] {
        service->abort();
    };
    const std::optional<QString> command =
        co_await AiCommandDialog::ask(this, context_.messages, choice.displayName, std::move(generator));
    // Without a page, without an answer or with an empty one, the command already in the field
    // stays as it is.
    if (!self || !command || command->isEmpty())
        co_return;
    command_->replaceText(*command);
    command_->setFocus(Qt::OtherFocusReason);
}

void TaskEditScreen::fitCommandHeight()
{
    // From three lines up to eight as the command grows; beyond that it scrolls.
    const int lines = std::clamp(command_->document()->lineCount(), kCommandMinLines, kCommandMaxLines);
    const int height = textAreaHeight(command_, lines);
    // This runs on every edit of the command, and most edits leave the height alone. The test
    // avoids asking for a new layout each time.
    if (command_->height() != height) {
        command_->setFixedHeight(height);
    }
}

void TaskEditScreen::placeColumns(int availableWidth)
{
    // Only directions and visibility change: every field stays the widget it was, with what was
    // typed in it.
    const bool history = isHistoryShown();
    // The width is capped here as well as on the widget, so the comparisons below use the width
    // the content can really get and not that of a very wide window.
    const int width = std::min(availableWidth, history ? kMaxFormWidthWithHistory : kMaxFormWidth);
    content_->setMaximumWidth(history ? kMaxFormWidthWithHistory : kMaxFormWidth);
    // With too little width the history goes below the form, and only then is the divider between
    // them shown.
    historyBeside_ = history && width >= kHistoryBesideWidth;
    if (historyColumn_) {
        historyColumn_->setVisible(history);
        historyDivider_->setVisible(history && !historyBeside_);
        outer_->setDirection(historyBeside_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
    // Beside the history the form has two parts of the width in three.
    const int formWidth = historyBeside_ ? (width - outer_->spacing()) * 2 / 3 : width;
    // With a width of 1224, a spacing of 24 and the history beside, the form gets (1224 - 24) * 2
    // / 3 = 800, and that is compared with kTwoColumnWidth. Opening the history can therefore turn
    // a two-column form into a single column.
    twoColumns_ = formWidth >= kTwoColumnWidth;
    columns_->setDirection(twoColumns_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

int TaskEditScreen::availableWidth() const
{
    // The margins are those of the canvas layout around content_, 24 on each side, so a viewport
    // of 1000 leaves 952. content_ itself cannot be measured instead, since its width is already
    // limited by the maximum that placeColumns() sets.
    const QMargins margins = content_->parentWidget()->layout()->contentsMargins();
    return scroll_->viewport()->width() - margins.left() - margins.right();
}

// Called only in edit mode, after formArea_ has been added to outer_. Everything is built hidden;
// the toggle in the header brings it up through setHistoryShown().
void TaskEditScreen::buildHistoryColumn()
{
    historyDivider_ = new QFrame(content_);
    historyDivider_->setFrameShape(QFrame::HLine);
    historyDivider_->setObjectName(QStringLiteral("TaskEditHistoryDivider"));
    historyDivider_->setFixedHeight(1);
    historyDivider_->hide();
    // Index 1 is right behind the form. The history column is added at the end afterwards, which
    // gives the order form, divider, history in both directions of the layout.
    outer_->insertWidget(1, historyDivider_);

    historyColumn_ = new QWidget(content_);
    historyColumn_->setObjectName(QStringLiteral("TaskEditHistory"));
    auto* layout = new QVBoxLayout(historyColumn_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    historyHeading_ = plainLabel(QStringLiteral("バージョンリビジョン履歴"), historyColumn_);
    historyHeading_->setFont(app_fonts::ui(16, QFont::Bold));
    layout->addWidget(historyHeading_);
    auto* box = new QFrame(historyColumn_);
    box->setProperty("role", QStringLiteral("section"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    TaskHistoryList::Texts texts;
    texts.loadErrorPrefix = QStringLiteral("リビジョン履歴の取得に失敗しました: ");
    texts.emptyText = QStringLiteral("変更履歴はありません。");
    // The list is not asked to load here. showEvent() does that, once the page is on screen.
    history_ = new TaskHistoryList(context_, original_->id(), texts, box);
    history_->setMinimumHeight(kHistoryMinHeight);
    boxLayout->addWidget(history_);
    // The list scrolls inside its box; the box is no taller than a window's view of it, so the
    // states centred in it ("変更履歴はありません。") stay in sight beside a long form.
    box->setMaximumHeight(kHistoryMaxHeight);
    layout->addWidget(box);
    layout->addStretch(1);
    historyColumn_->hide();
    outer_->addWidget(historyColumn_, 1);
    // A rollback acts on the stored task at once: nothing of the form may be saved over it.
    connect(history_, &TaskHistoryList::rolledBack, this, [this] { finish(); });

    historyToggle_ = new IconButton(QStringLiteral("history"), QStringLiteral("履歴を表示"), header_);
    connect(historyToggle_, &QAbstractButton::clicked, this, [this] { setHistoryShown(!historyShown_); });
    header_->addTrailing(historyToggle_);
}

// Does nothing in modes without a history, where there is no toggle, or when the state would not
// change.
void TaskEditScreen::setHistoryShown(bool shown)
{
    if (!historyToggle_ || shown == historyShown_) {
        return;
    }
    // The state is stored before placeColumns() runs, since the layout is worked out from it.
    historyShown_ = shown;
    historyToggle_->setLabel(shown ? QStringLiteral("履歴を非表示") : QStringLiteral("履歴を表示"));
    historyToggle_->setIconColor(shown ? AppTheme::instance().colors().primary : QColor());
    placeColumns(availableWidth());
}

void TaskEditScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // The revision history is read once, right after the page is first shown.
    if (history_ && !historyRequested_) {
        // A page gets another show event whenever it becomes visible again, so the flag is what
        // keeps the list from being loaded a second time. Loading does not wait for the column to
        // be opened.
        historyRequested_ = true;
        history_->load();
    }
}

bool TaskEditScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Every change of the viewport's size places the columns anew, including the first one when
    // the page is laid out. The event is then passed on, not consumed, so the scroll area still
    // handles it.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeColumns(availableWidth());
    }
    return Page::eventFilter(watched, event);
}

// Icons are drawn in a fixed colour, so a change of theme has to draw them again. This runs at the
// end of the constructor, when all the widgets exist, and on each change of the theme.
void TaskEditScreen::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    for (qsizetype i = 0; i < sectionIcons_.size(); ++i) {
        const QString name = sections_[i]->property("iconName").toString();
        sectionIcons_[i]->setPixmap(icons::pixmap(name, 22, colors.primary, devicePixelRatioF()));
    }
    runAtIcon_->setPixmap(icons::pixmap(u"event", 22, colors.primary, devicePixelRatioF()));
    if (historyToggle_) {
        // Repeats the choice made in setHistoryShown(), so an open history keeps its highlighted
        // toggle in the new theme's colour.
        historyToggle_->setIconColor(historyShown_ ? colors.primary : QColor());
        historyDivider_->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
    }
    manageProfiles_->setIcon(icons::icon(u"settings", kIconPixels, colors.primary));
    runAtButton_->setIcon(icons::icon(u"edit_calendar", kIconPixels, colors.primary));
    save_->setIcon(icons::icon(u"save", kIconPixels, colors.onPrimary));
}

void TaskEditScreen::keyPressEvent(QKeyEvent* event)
{
    // While saving, the page cannot be left: what is being stored is what it shows.
    if (saving_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    Page::keyPressEvent(event);
}

// Locks or unlocks each way of changing the form or leaving the page. Every call with true needs a
// matching call with false, unless the page is gone by then.
void TaskEditScreen::setSaving(bool saving)
{
    saving_ = saving;
    // Disabling the canvas disables all inputs inside it, while the scroll area around it stays
    // enabled and the form can still be scrolled.
    scroll_->widget()->setEnabled(!saving);
    save_->setEnabled(!saving);
    // With thousands of tasks storing takes a moment: the button says what is going on.
    save_->setText(saving ? QStringLiteral("保存中…")
                          : (mode_ == TaskEditMode::edit ? QStringLiteral("更新する") : QStringLiteral("作成する")));
    cancel_->setEnabled(!saving);
    header_->backButton()->setEnabled(!saving);
}

void TaskEditScreen::showProblems(const TaskFormProblems& problems)
{
    // All six are set on each attempt, also when there is no problem: an empty text clears the
    // error left by an earlier attempt.
    nameField_->setError(problems.name);
    profileField_->setError(problems.sshProfile);
    commandField_->setError(problems.command);
    runAtField_->setError(problems.runAt);
    retryCountField_->setError(problems.retryCount);
    retryIntervalField_->setError(problems.retryInterval);
    // The first field with a problem takes the focus and comes into view.
    for (FormField* field :
         {nameField_, profileField_, commandField_, runAtField_, retryCountField_, retryIntervalField_}) {
        // A hidden field cannot take the focus, so it is passed over. The loop stops at the first
        // match, which makes the order of the list above the order of priority.
        if (field->hasError() && field->isVisible()) {
            // Rows made of several widgets name the one to focus as their proxy; a simple input
            // has none and takes the focus itself.
            QWidget* input = field->input()->focusProxy() ? field->input()->focusProxy() : field->input();
            input->setFocus(Qt::OtherFocusReason);
            scroll_->ensureWidgetVisible(field);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Actions

QCoro::Task<> TaskEditScreen::pickRunAt()
{
    QPointer<TaskEditScreen> self(this);
    const std::optional<QDateTime> initial =
        form_.runAt ? std::optional<QDateTime>(form_.runAt->toQDateTime()) : std::nullopt;
    const std::optional<QDateTime> chosen = co_await DateTimePickerDialog::pick(this, context_.clock, initial);
    // Closing the picker without a choice keeps the time that was set before.
    if (!self || !chosen) {
        co_return;
    }
    form_.runAt = DateTime::fromQDateTime(*chosen);
    // A new time makes the earlier complaint out of date. Whether the new time lies in the past is
    // checked again in save().
    runAtField_->setError(QString());
    showRunAt();
}

QCoro::Task<> TaskEditScreen::manageProfiles()
{
    QPointer<TaskEditScreen> self(this);
    co_await SshProfileDialog::show(this, context_.state.profiles, context_.messages);
    if (self) {
        // Profiles may have been added, renamed or deleted in the dialog. If the chosen one is
        // gone, this also clears the choice in the form.
        fillProfiles();
    }
}

QCoro::Task<> TaskEditScreen::save()
{
    // A second call while the first is still waiting for the store would save the task twice.
    if (saving_) {
        co_return;
    }
    QPointer<TaskEditScreen> self(this);
    // A copy kept in the coroutine's own frame, so the message bar can be reached without going
    // through the page's member.
    const ViewContext context = context_;
    // The check runs to its end before the coroutine can suspend, so its callbacks may use the
    // page directly. For a new id it is offered newId_, the same one on every attempt.
    const TaskSaveCheck outcome = task_form::check(
        form_,
        mode_,
        original_,
        // The list as it is now: tasks added or changed since the page opened count.
        context.state.tasks.tasks(),
        DateTime::fromQDateTime(context.clock.now()),
        [this](const QString& id) { return profileExists(id); },
        [this] { return newId_; });
    // Comes before the switch so that the errors on screen match this attempt whatever the
    // outcome, also when it goes on to save.
    showProblems(outcome.problems);
    switch (outcome.stop) {
    case TaskSaveCheck::Stop::invalidFields:
    case TaskSaveCheck::Stop::invalidCron:
        // The cron field shows its own message.
        co_return;
    case TaskSaveCheck::Stop::runAtInPast: {
        MessageBar::Message message;
        message.text = task_form::kRunAtInPast;
        message.kind = MessageBar::Kind::error;
        message.duration = 4s;
        message.background = QColor::fromRgba(kPastBackground);
        context.messages.show(std::move(message));
        co_return;
    }
    case TaskSaveCheck::Stop::dependencyLoop:
        // Nothing of the page is used after this dialog, so no check of `self` is needed before
        // returning.
        co_await ConfirmDialog::tell(this, task_form::kLoopTitle, task_form::kLoopText, QStringLiteral("OK"));
        co_return;
    case TaskSaveCheck::Stop::none:
        break;
    }

    // Reached only when nothing stopped the save. The copy belongs to this coroutine and serves
    // both the save function and the page's result, so edits to the form cannot change it.
    const Task task = *outcome.task;
    // Locked before the first suspension, so there is no moment in which the form could be edited
    // or saved again.
    setSaving(true);
    std::optional<QString> failure;
    try {
        // The function is copied out of the page because the page may be destroyed while the save
        // runs. The copy keeps it and whatever it has captured alive until the awaited task ends.
        const SaveTask saveTask = saveTask_;
        co_await saveTask(task);
    } catch (const std::exception& e) {
        // The error is only recorded here. Showing it means unlocking the page first, and whether
        // the page still exists is checked below.
        failure = errorText(e);
    }
    // The page was destroyed during the save: there is nothing to unlock or finish, and a failure
    // is not reported either.
    if (!self) {
        co_return;
    }
    setSaving(false);
    // After a failure the page stays open, unlocked and with all its input, so the user can try
    // again. It closes only after a successful save.
    if (failure) {
        const QString prefix = mode_ == TaskEditMode::edit ? QStringLiteral("タスクの更新に失敗しました: ")
                                                           : QStringLiteral("タスクの作成に失敗しました: ");
        context.messages.showError(prefix + *failure);
        co_return;
    }
    // The page's result is the same task that was saved; open() takes it out of the QVariant for
    // its caller.
    finish(QVariant::fromValue(task));
}
