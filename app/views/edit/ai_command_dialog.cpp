/*
 * Runs one request at a time and shows its outcome, with the whole look of the dialog derived from
 * loading_, error_, answer_ and the typed text. The action button calls generate or insert
 * depending on whether an answer is there. generate starts runGeneration as a detached coroutine,
 * which waits for the provider and then stores either an answer or an error. Closing or destroying
 * the dialog in between raises generation_, by which the coroutine recognises that its result is
 * no longer wanted. Code that changes one of the four inputs must call refresh afterwards.
 */
#include "views/edit/ai_command_dialog.h"

#include "utils/app_exception.h"
#include "utils/async.h"
#include "views/components/dialog_session.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/plain_label.h"
#include "views/components/spinner.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int kRequestLines = 3;
constexpr int kAnswerLines = 5;

// The height of a text area showing `lines` lines of its font, frame and margins included.
int linesHeight(const QPlainTextEdit* edit, int lines)
{
    // The area's own font is measured, so setFont has to come before this call. With a line
    // spacing of 20, a document margin of 4 and a frame of 1, three lines give 60 + 8 + 2 + 8 =
    // 78.
    const QFontMetrics metrics(edit->font());
    const int margins = static_cast<int>(edit->document()->documentMargin() * 2);
    return metrics.lineSpacing() * lines + margins + edit->frameWidth() * 2 + 8;
}

// Turns a stored exception into text for the error box. The pointer must not be null, since
// rethrowing a null one is undefined; runGeneration calls this only after a failure.
QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラー");
    }
}

} // namespace

QCoro::Task<std::optional<QString>>
AiCommandDialog::ask(QWidget* parent, MessageBar& messages, QString providerName, Generator generator)
{
    // The dialog keeps a reference to the message bar, not a copy, so the bar must outlive it.
    auto* dialog = new AiCommandDialog(messages, std::move(providerName), std::move(generator), parent);
    const auto command = [](const AiCommandDialog& d) {
        return d.answer();
    };
    co_return co_await takeFromDialog(dialog, command);
}

AiCommandDialog::AiCommandDialog(MessageBar& messages, QString providerName, Generator generator, QWidget* parent)
    : RoundedDialog(parent)
    , messages_(messages)
    , generator_(std::move(generator))
{
    setObjectName(QStringLiteral("AiCommandDialog"));
    const QString title = QStringLiteral("AIでコマンド生成");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleIcon_ = new QLabel(this);
    titleIcon_->setObjectName(QStringLiteral("TitleIcon"));
    // A picture only; never markup.
    titleIcon_->setTextFormat(Qt::PlainText);
    titleRow->addWidget(titleIcon_);
    title_ = plainLabel(title, this);
    title_->setFont(app_fonts::ui(18, QFont::Bold));
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    addDivider(*column);

    intro_ = plainLabel(QStringLiteral("実行したいタスクの内容を日本語で指示してください。\n") + providerName +
                            QStringLiteral(" API が適切なシェルコマンドを自動生成します。"),
                        this);
    intro_->setWordWrap(true);
    intro_->setFont(app_fonts::ui(13));
    column->addWidget(intro_);

    request_ = new QPlainTextEdit(this);
    request_->setObjectName(QStringLiteral("AiRequest"));
    request_->setAccessibleName(QStringLiteral("AIへの指示"));
    request_->setPlaceholderText(QStringLiteral("例: tmpディレクトリ内の3日以上古いファイルを再帰的に削除する"));
    request_->setFont(app_fonts::ui(14));
    request_->setTabChangesFocus(true);
    request_->setFixedHeight(linesHeight(request_, kRequestLines));
    column->addWidget(request_);
    // Typing drops the answer and refresh turns the button back into "生成する". An error stays
    // visible while the user types; the next generate clears it.
    connect(request_, &QPlainTextEdit::textChanged, this, [this] {
        // An answer belongs to the request it was written for.
        if (answer_ && !loading_)
            answer_.reset();
        refresh();
    });

    errorBox_ = new QFrame(this);
    errorBox_->setObjectName(QStringLiteral("AiError"));
    errorBox_->setProperty("role", QStringLiteral("errorBox"));
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(12, 8, 6, 8);
    errorRow->setSpacing(6);
    errorLabel_ = plainLabel(QString(), errorBox_);
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(app_fonts::ui(13));
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(errorLabel_, 1);
    copyError_ = new IconButton(QStringLiteral("content_copy"), QStringLiteral("エラーをコピー"), errorBox_);
    copyError_->setMetrics(28, 16);
    connect(copyError_, &IconButton::clicked, this, &AiCommandDialog::copyError);
    errorRow->addWidget(copyError_, 0, Qt::AlignTop);
    column->addWidget(errorBox_);

    loadingRow_ = new QWidget(this);
    auto* loadingLayout = new QHBoxLayout(loadingRow_);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(8);
    spinner_ = new Spinner(16, loadingRow_);
    loadingLayout->addWidget(spinner_);
    QLabel* loadingText = plainLabel(QStringLiteral("コマンドを生成中..."), loadingRow_);
    loadingText->setFont(app_fonts::ui(13));
    loadingText->setProperty("role", QStringLiteral("muted"));
    loadingLayout->addWidget(loadingText, 1);
    column->addWidget(loadingRow_);

    answerBox_ = new QFrame(this);
    answerBox_->setObjectName(QStringLiteral("AiAnswer"));
    auto* answerColumn = new QVBoxLayout(answerBox_);
    answerColumn->setContentsMargins(0, 0, 0, 0);
    answerColumn->setSpacing(6);
    answerTitle_ = plainLabel(QStringLiteral("生成されたコマンド"), answerBox_);
    answerTitle_->setFont(app_fonts::ui(13, QFont::DemiBold));
    answerColumn->addWidget(answerTitle_);
    answerView_ = new QPlainTextEdit(answerBox_);
    answerView_->setObjectName(QStringLiteral("AiAnswerText"));
    answerView_->setAccessibleName(QStringLiteral("生成されたコマンド"));
    answerView_->setReadOnly(true);
    answerView_->setTabChangesFocus(true);
    answerView_->setFont(app_fonts::mono(13));
    answerView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    answerColumn->addWidget(answerView_);
    QLabel* answerHint = plainLabel(
        QStringLiteral("内容を確認してから「挿入する」を押してください。挿入後も Ctrl+Z で元に戻せます。"), answerBox_);
    answerHint->setWordWrap(true);
    answerHint->setFont(app_fonts::ui(12));
    answerHint->setProperty("role", QStringLiteral("muted"));
    answerColumn->addWidget(answerHint);
    column->addWidget(answerBox_);

    note_ = plainLabel(QStringLiteral("⚠️ 注意: "
                                      "生成されたコマンドは自動実行されません。入力欄に挿入された後、内容に問題がないか"
                                      "必ずご自身で確認・テストしてください。"),
                       this);
    note_->setWordWrap(true);
    note_->setFont(app_fonts::ui(12));
    note_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(note_);

    column->addSpacing(4);
    const Buttons buttons = addButtons(*column, QStringLiteral("生成する"));
    cancel_ = buttons.cancel;
    action_ = buttons.action;
    // One button plays both parts. answer_ is read at the moment of the click, so it matches the
    // label refresh last gave the button.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (answer_)
            insert();
        else
            generate();
    });

    request_->setFocus(Qt::OtherFocusReason);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &AiCommandDialog::applyTheme);
    // These two calls come last because they touch widgets created all through the constructor,
    // the buttons included.
    applyTheme();
    refresh();
}

AiCommandDialog::~AiCommandDialog()
{
    if (loading_) {
        // Whatever the request still delivers is dropped by runGeneration: no dialog to show it in.
        loading_ = false;
        // The abort may resume the coroutine at once, while its QPointer still points to this
        // half-destroyed dialog. Changing the state before the call makes the coroutine stop at
        // its check instead of touching the widgets.
        ++generation_;
        if (generator_.abort)
            generator_.abort();
    }
}

void AiCommandDialog::generate()
{
    const QString request = request_->toPlainText().trimmed();
    // A request of spaces and line breaks counts as empty, and a second call during a running
    // generation is ignored.
    if (loading_ || request.isEmpty())
        return;
    // loading_ must be set before the coroutine starts: a request that ended at once would
    // otherwise find it false and have its result dropped.
    loading_ = true;
    error_.clear();
    answer_.reset();
    refresh();
    startDetached(runGeneration(request), QStringLiteral("AIコマンド生成"));
}

// Takes the request by value, since the coroutine goes on after generate has returned. Nothing
// after the co_await may use a member before the check on self has passed.
QCoro::Task<> AiCommandDialog::runGeneration(QString request)
{
    const int generation = ++generation_;
    QPointer<AiCommandDialog> self = this;
    // The request keeps what it talks through alive until it ends, also when the dialog closes
    // first.
    const Generator generator = generator_;
    QString command;
    // The failure is kept and handled further down, so a late error passes the same check as a
    // late answer and cannot appear in a dialog that was closed.
    std::exception_ptr failure;
    try {
        command = co_await generator.generate(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelled, closed or destroyed meanwhile: the answer has no one to go to.
    if (!self || self->generation_ != generation || !self->loading_)
        co_return;
    loading_ = false;
    if (failure)
        showError(QStringLiteral("生成に失敗しました: ") + describe(failure));
    else if (command.trimmed().isEmpty())
        // Nothing to insert: saying so beats a dialog that closes and changes nothing.
        showError(QStringLiteral("生成に失敗しました: 生成されたコマンドが空です。"));
    else {
        // The command is kept as it came. Trimming serves only the test for emptiness.
        answer_ = command;
        answerView_->setPlainText(command);
        // Blocks are the command's own lines; wrapped ones are not counted. One line gets a height
        // of two, three lines get three, and nine get five and scroll.
        const int lines = std::clamp(answerView_->document()->blockCount(), 1, kAnswerLines);
        answerView_->setFixedHeight(linesHeight(answerView_, std::max(lines, 2)));
        // refresh enables the button first, because a disabled widget cannot take the focus.
        refresh();
        action_->setFocus(Qt::OtherFocusReason);
    }
}

void AiCommandDialog::insert()
{
    // Closes only with an answer in hand, which ask then reads from the dialog.
    if (loading_ || !answer_)
        return;
    accept();
}

void AiCommandDialog::reject()
{
    // The state changes before the abort, as in the destructor. With loading_ false, the
    // destructor does not abort a second time.
    if (loading_) {
        loading_ = false;
        ++generation_;
        if (generator_.abort)
            generator_.abort();
    }
    RoundedDialog::reject();
}

void AiCommandDialog::showError(const QString& text)
{
    error_ = text;
    errorLabel_->setText(text);
    // The request field was disabled while loading, so refresh has to enable it before it can take
    // the focus.
    refresh();
    request_->setFocus(Qt::OtherFocusReason);
}

void AiCommandDialog::copyError()
{
    if (error_.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(error_);
    MessageBar::Message message;
    message.text = QStringLiteral("エラーメッセージをコピーしました。");
    message.kind = MessageBar::Kind::error;
    message.duration = std::chrono::seconds(2);
    messages_.show(std::move(message));
}

void AiCommandDialog::refresh()
{
    request_->setEnabled(!loading_);
    errorBox_->setVisible(!error_.isEmpty());
    loadingRow_->setVisible(loading_);
    answerBox_->setVisible(answer_.has_value());
    action_->setText(answer_ ? QStringLiteral("挿入する") : QStringLiteral("生成する"));
    // With an answer the button inserts it; without one it needs a request that is not blank.
    action_->setEnabled(!loading_ && (answer_ || !request_->toPlainText().trimmed().isEmpty()));
    // Cancel stays usable while loading: it is the way out of a request that never ends.
    cancel_->setEnabled(true);
    // The panel takes the height its parts need at its fixed width (wrapped texts included), also
    // when a part went away and it should shrink.
    layout()->activate();
    resize(kWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : sizeHint().height());
}

void AiCommandDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    // The colour is drawn into the pixmap, so a change of theme needs a new one.
    titleIcon_->setPixmap(icons::pixmap(u"auto_awesome", 24, colors.primary, devicePixelRatioF()));
    copyError_->setIconColor(colors.error);
    update();
}
