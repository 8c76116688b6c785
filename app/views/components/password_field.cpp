/*
 * Wraps a line edit and lays a reveal button over its right end. The button's click goes through
 * setRevealed(), which keeps the flag, echo mode, icon and label in step, while an event filter on
 * the edit keeps the button in place.
 */
#include "views/components/password_field.h"

#include "views/components/icon_button.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kButtonSize = 28;
constexpr int kButtonGap = 6;

} // namespace

PasswordField::PasswordField(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    // Nothing typed here goes to the input method's dictionary or the clipboard's history.
    edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Reserves 28 + 6 = 34 pixels on the right, so long text stops short of the button.
    edit_->setTextMargins(0, 0, kButtonSize + kButtonGap, 0);
    column->addWidget(edit_);
    // Focus, a label's buddy and assistive technology all reach the text field itself.
    setFocusProxy(edit_);

    // A child of the edit and in no layout, so placeButton() positions it in the edit's own
    // coordinates.
    reveal_ = new IconButton(QStringLiteral("visibility"), QStringLiteral("表示"), edit_);
    reveal_->setMetrics(kButtonSize, 18);
    reveal_->setCursor(Qt::ArrowCursor);
    connect(reveal_, &QAbstractButton::clicked, this, [this] { setRevealed(!revealed_); });
    edit_->installEventFilter(this);

    connect(edit_, &QLineEdit::textChanged, this, &PasswordField::textChanged);
}

QString PasswordField::text() const
{
    return edit_->text();
}

void PasswordField::setText(const QString& text)
{
    edit_->setText(text);
}

void PasswordField::setRevealed(bool revealed)
{
    // Without a real change there is no signal, so a listener may call back safely.
    if (revealed_ == revealed)
        return;
    revealed_ = revealed;
    edit_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    reveal_->setIconName(revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
    reveal_->setLabel(revealed ? QStringLiteral("非表示") : QStringLiteral("表示"));
    emit revealedChanged(revealed);
}

bool PasswordField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::Resize)
        placeButton();
    // The resize is only observed, not consumed; the edit still handles it.
    return QWidget::eventFilter(watched, event);
}

void PasswordField::placeButton()
{
    // In an edit 200 wide and 36 high the button lands at x = 166, y = 4.
    reveal_->move(edit_->width() - kButtonSize - kButtonGap, (edit_->height() - kButtonSize) / 2);
}
