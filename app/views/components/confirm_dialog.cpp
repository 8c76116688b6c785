/*
 * Shows a question or a notice and resumes a coroutine with the result. ask and tell build the
 * dialog and pass it to answer, which opens it and waits on a small relay object. The dialog's
 * finished and destroyed signals both feed that relay, and the first to arrive counts. The
 * coroutine owns the relay and watches the dialog through a QPointer, so it can resume even after
 * the parent has deleted the dialog.
 */
#include "views/components/confirm_dialog.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Carries the answer from the dialog to the waiting coroutine. It belongs to the coroutine, not
// to the dialog, so the answer arrives even when the dialog is destroyed with its parent.
class Answer : public QObject
{
    Q_OBJECT

public:
    void give(bool yes)
    {
        if (given_)
            return;
        // Set before the signal, because a slot may resume the coroutine, which destroys this
        // object when it ends. Nothing here may be touched after the emit.
        given_ = true;
        emit given(yes);
    }

signals:
    void given(bool yes);

private:
    bool given_ = false;
};

} // namespace

ConfirmDialog::ConfirmDialog(
    QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel, bool destructive)
    : QDialog(parent)
    , destructive_(destructive)
{
    setObjectName(QStringLiteral("ConfirmDialog"));
    setWindowTitle(title);
    setMinimumWidth(400);
    setMaximumWidth(560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleIcon_ = new QLabel(this);
    titleIcon_->setObjectName(QStringLiteral("TitleIcon"));
    // A picture only; never markup.
    titleIcon_->setTextFormat(Qt::PlainText);
    // A hidden label takes no room in the row, so the title starts at the margin until an icon is
    // set.
    titleIcon_->hide();
    titleRow->addWidget(titleIcon_);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(app_fonts::ui(18, QFont::Bold));
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    text_ = new QLabel(text, this);
    // The text quotes user data (a task's name, a commit subject): never markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setProperty("role", QStringLiteral("muted"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
    column->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setProperty("variant", QStringLiteral("text"));
    cancel_->setCursor(Qt::PointingHandCursor);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    confirm_ = new QPushButton(confirmLabel, this);
    // The selectors in applyTheme find the button by this name.
    confirm_->setObjectName(QStringLiteral("ConfirmButton"));
    confirm_->setProperty("variant", QStringLiteral("filled"));
    confirm_->setCursor(Qt::PointingHandCursor);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    QPushButton* safe = destructive ? cancel_ : confirm_;
    safe->setDefault(true);
    // Focus goes with the default: a focused push button in a dialog takes over Enter, so focus on
    // the other button would change the answer.
    safe->setFocus();

    connect(&AppTheme::instance(), &AppTheme::changed, this, &ConfirmDialog::applyTheme);
    applyTheme();
}

void ConfirmDialog::setTitleIcon(const TitleIcon& icon)
{
    icon_ = icon;
    titleIcon_->setVisible(!icon.name.isEmpty());
    // The pixmap is drawn for the screen's pixel ratio so it stays sharp. Without a name the label
    // is hidden, and an old pixmap does not show.
    if (!icon.name.isEmpty())
        titleIcon_->setPixmap(icons::pixmap(icon.name, 26, icon.color, devicePixelRatioF()));
}

void ConfirmDialog::applyTheme()
{
    // An empty sheet leaves the button to the style it inherits.
    if (!destructive_) {
        confirm_->setStyleSheet(QString());
        return;
    }
    // The red is fixed, but the focus border uses the theme's onSurface colour, so the sheet is
    // rebuilt on each theme change. darker(115) divides the brightness by 1.15, from 220 to about
    // 191, for hover.
    const QColor red = QColor::fromRgba(kDestructiveColor);
    confirm_->setStyleSheet(
        QStringLiteral("QPushButton#ConfirmButton { background: %1; color: white; }"
                       "QPushButton#ConfirmButton:hover { background: %2; }"
                       "QPushButton#ConfirmButton:focus { border: 2px solid %3; padding: 6px 18px; }")
            .arg(red.name(), red.darker(115).name(), AppTheme::instance().colors().onSurface.name()));
}

QCoro::Task<bool> ConfirmDialog::answer(ConfirmDialog* created)
{
    auto answer = std::make_unique<Answer>();
    QPointer<ConfirmDialog> dialog = created;
    Answer* const sink = answer.get();
    // With sink as the context, both connections end when the coroutine frees it, so the dialog's
    // later destruction cannot call into a dead relay.
    connect(dialog, &QDialog::finished, sink, [sink](int result) { sink->give(result == QDialog::Accepted); });
    // A dialog deleted while still open, as with its parent, may not emit finished; this keeps the
    // coroutine from waiting forever.
    connect(dialog, &QObject::destroyed, sink, [sink] { sink->give(false); });
    dialog->open();

    const std::optional<bool> yes = co_await qCoro(sink, &Answer::given);
    // The pointer is null if the dialog is already gone. Otherwise deletion waits for the event
    // loop, since this code may be running inside the dialog's own finished signal.
    if (dialog)
        dialog->deleteLater();
    co_return yes.value_or(false);
}

// The strings are taken by value so the coroutine holds its own copies while it is suspended.
QCoro::Task<bool>
ConfirmDialog::ask(QWidget* parent, QString title, QString text, QString confirmLabel, bool destructive)
{
    co_return co_await answer(new ConfirmDialog(parent, title, text, confirmLabel, destructive));
}

QCoro::Task<> ConfirmDialog::tell(QWidget* parent, QString title, QString text, QString buttonLabel, TitleIcon icon)
{
    // Not destructive, so the one visible button is the default and Enter closes the notice.
    // Escape still rejects, and the result is dropped either way.
    auto* dialog = new ConfirmDialog(parent, title, text, buttonLabel, false);
    dialog->cancelButton()->hide();
    dialog->setTitleIcon(icon);
    co_await answer(dialog);
}

#include "confirm_dialog.moc"
