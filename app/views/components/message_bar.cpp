#include "views/components/message_bar.h"

#include "views/components/icon_button.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAccessible>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int kSideMargin = 24;
constexpr int kIconPixels = 20;
constexpr qreal kRadius = 10;

// The kinds' colours: blue for news, green for a success, the theme's error colour for a failure.
constexpr QRgb kInfoBackground = 0xFF1E6FD9;
constexpr QRgb kSuccessBackground = 0xFF047857;

QString iconFor(MessageBar::Kind kind)
{
    switch (kind) {
    case MessageBar::Kind::success:
        return QStringLiteral("check_circle");
    case MessageBar::Kind::error:
        return QStringLiteral("error_outline");
    case MessageBar::Kind::info:
        break;
    }
    return QStringLiteral("info_outline");
}

// The kind's icon in the text colour, painted so it follows the bar's colours.
class KindIcon : public QWidget
{
public:
    explicit KindIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(kIconPixels, kIconPixels);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void set(const QString& name, const QColor& color)
    {
        name_ = name;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        icons::paint(painter, rect(), name_, kIconPixels, color_);
    }

private:
    QString name_;
    QColor color_;
};

} // namespace

MessageBar::MessageBar(QWidget* host)
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("MessageBar"));
    setAccessibleName(QStringLiteral("メッセージ"));
    countdown_.setSingleShot(true);
    connect(&countdown_, &QTimer::timeout, this, &MessageBar::dismiss);

    auto* row = new QHBoxLayout(this);
    // Two pixels more below: the shadow line under the body.
    row->setContentsMargins(16, 10, 8, 12);
    row->setSpacing(12);
    icon_ = new KindIcon(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("MessageText"));
    // Messages carry task names, commands and error texts: never markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(app_fonts::ui(14));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("MessageAction"));
    action_->setCursor(Qt::PointingHandCursor);
    // Enter presses it when it has the focus (outside a dialog a push button takes only Space).
    action_->setAutoDefault(true);
    connect(action_, &QPushButton::clicked, this, &MessageBar::takeAction);
    row->addWidget(action_, 0, Qt::AlignVCenter);
    auto* close = new IconButton(QStringLiteral("close"), QStringLiteral("閉じる"), this);
    close->setMetrics(28, 18);
    connect(close, &QAbstractButton::clicked, this, &MessageBar::dismiss);
    close_ = close;
    row->addWidget(close_, 0, Qt::AlignVCenter);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &MessageBar::applyColors);
    QWidget::hide();
    setHost(host);
}

void MessageBar::setHost(QWidget* host)
{
    if (host_ == host)
        return;
    if (host_) {
        host_->removeEventFilter(this);
        for (QObject* child : host_->children())
            child->removeEventFilter(this);
    }
    host_ = host;
    setParent(host);
    if (!host)
        return;
    host->installEventFilter(this);
    for (QObject* child : host->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget != this)
            watchSibling(widget);
    }
    if (showing_) {
        place();
        QWidget::show();
    }
    keepOnTop();
}

void MessageBar::show(Message message)
{
    queue_.enqueue(std::move(message));
    if (!showing_)
        displayNext();
}

void MessageBar::showError(const QString& text)
{
    Message message;
    message.text = text;
    message.kind = Kind::error;
    show(std::move(message));
}

QColor MessageBar::backgroundColor(Kind kind)
{
    switch (kind) {
    case Kind::success:
        return QColor::fromRgba(kSuccessBackground);
    case Kind::error:
        return AppTheme::instance().colors().error;
    case Kind::info:
        break;
    }
    return QColor::fromRgba(kInfoBackground);
}

QColor MessageBar::currentBackground() const
{
    return current_.background.isValid() ? current_.background : backgroundColor(current_.kind);
}

QColor MessageBar::textColorOn(const QColor& background)
{
    // Relative luminance as the contrast rules define it, and the text colour with the larger
    // contrast against it.
    auto channel = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance = 0.2126f * channel(background.redF()) + 0.7152f * channel(background.greenF()) +
                            0.0722f * channel(background.blueF());
    const float againstWhite = 1.05f / (luminance + 0.05f);
    const float againstBlack = (luminance + 0.05f) / 0.05f;
    return againstWhite >= againstBlack ? QColor(Qt::white) : QColor(0x1A, 0x1C, 0x1B);
}

void MessageBar::displayNext()
{
    countdown_.stop();
    if (queue_.isEmpty()) {
        showing_ = false;
        current_ = Message{};
        QWidget::hide();
        return;
    }
    current_ = queue_.dequeue();
    showing_ = true;
    text_->setText(current_.text);
    action_->setText(current_.actionLabel);
    action_->setVisible(!current_.actionLabel.isEmpty());
    applyColors();
    place();
    keepOnTop();
    if (isVisible())
        startCountdown();
    else
        QWidget::show(); // the countdown starts once the bar is on screen (showEvent)

    // Screen readers announce the message as it appears, without moving the focus to it.
    QAccessibleEvent announcement(text_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

void MessageBar::dismiss()
{
    if (!showing_)
        return;
    displayNext();
}

void MessageBar::takeAction()
{
    if (!showing_)
        return;
    // The bar moves on first, so a message the action shows queues behind nothing stale.
    const std::function<void()> action = current_.action;
    displayNext();
    if (action)
        action();
}

void MessageBar::startCountdown()
{
    // A message with an action waits for the user.
    if (!showing_ || !current_.actionLabel.isEmpty() || underMouse())
        return;
    countdown_.start(qMax<qint64>(1, current_.duration.count()));
}

void MessageBar::applyColors()
{
    const QColor background = currentBackground();
    const QColor foreground = textColorOn(background);
    static_cast<KindIcon*>(icon_)->set(iconFor(current_.kind), foreground);
    text_->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name()));
    action_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                          "border-radius: 6px; padding: 4px 10px; min-height: 20px; font-weight: "
                                          "700; } QPushButton:hover { background: %2; } QPushButton:focus { "
                                          "border: 2px solid %1; padding: 2px 8px; }")
                               .arg(foreground.name(), AppTheme::withOpacity(foreground, 0.15).name(QColor::HexArgb)));
    static_cast<IconButton*>(close_)->setIconColor(foreground);
    update();
}

void MessageBar::place()
{
    if (!host_)
        return;
    const int available = host_->width() - 2 * kSideMargin;
    const int width = qMax(0, qMin(kMaxWidth, available));
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((host_->width() - width) / 2, host_->height() - kBottomMargin - height, width, height);
}

void MessageBar::keepOnTop()
{
    if (host_ && host_->children().constLast() != this)
        raise();
}

void MessageBar::watchSibling(QWidget* widget)
{
    // A page raised over the others would cover the bar: its z-order change is seen here.
    widget->installEventFilter(this);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_) {
        switch (event->type()) {
        case QEvent::Resize:
            if (showing_)
                place();
            break;
        case QEvent::ChildAdded:
            if (auto* widget = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
                widget && widget != this) {
                watchSibling(widget);
                keepOnTop();
            }
            break;
        case QEvent::ChildRemoved:
            static_cast<QChildEvent*>(event)->child()->removeEventFilter(this);
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::ZOrderChange || event->type() == QEvent::Show) {
        keepOnTop();
    }
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow two pixels below, so the bar stands off a page of the same colour.
    painter.setBrush(AppTheme::withOpacity(Qt::black, 0.18));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), kRadius, kRadius);
    painter.setBrush(currentBackground());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), kRadius, kRadius);
}

void MessageBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    place();
    startCountdown();
}

void MessageBar::hideEvent(QHideEvent* event)
{
    // Hidden with the window (the program went to the tray): the message waits and gets its
    // full time when the window comes back.
    countdown_.stop();
    QWidget::hideEvent(event);
}

void MessageBar::enterEvent(QEnterEvent* event)
{
    // Held while the pointer rests on it, so a long message can be read to its end.
    countdown_.stop();
    QWidget::enterEvent(event);
}

void MessageBar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    startCountdown();
}
