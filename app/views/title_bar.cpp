#include "views/title_bar.h"

#include "shell/window_manager.h"
#include "views/components/hover_button.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The clock in the primary colour; painted so it follows a theme change without rebuilding.
class TitleIcon : public QWidget
{
public:
    explicit TitleIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        icons::paint(painter, rect(), u"schedule", 18, AppTheme::instance().colors().primary);
    }
};

} // namespace

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(40);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new TitleIcon(this));
    layout->addSpacing(8);
    auto* title = new QLabel(QStringLiteral("Tikkaro"), this);
    title->setFont(app_fonts::ui(14, QFont::Bold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title);
    layout->addStretch(1);

    WindowManager& window = WindowManager::instance();
    minimize_ = new HoverButton(
        QStringLiteral("remove"), [&window] { window.minimize(); }, false, this);
    // The flag changes with the window's own maximize/unmaximize events, not with the click.
    maximize_ = new HoverButton(
        QStringLiteral("crop_square"),
        [this, &window] {
            if (maximized_)
                window.unmaximize();
            else
                window.maximize();
        },
        false,
        this);
    close_ = new HoverButton(
        QStringLiteral("close"), [&window] { window.close(); }, true, this);
    minimize_->setLabel(QStringLiteral("最小化"));
    close_->setLabel(QStringLiteral("閉じる"));
    setMaximized(false);
    layout->addWidget(minimize_);
    layout->addWidget(maximize_);
    layout->addWidget(close_);
}

void TitleBar::setMaximized(bool maximized)
{
    maximized_ = maximized;
    maximize_->setIconName(maximized ? QStringLiteral("filter_none") : QStringLiteral("crop_square"));
    maximize_->setLabel(maximized ? QStringLiteral("元に戻す") : QStringLiteral("最大化"));
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        WindowManager::instance().startDragging();
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        WindowManager& window = WindowManager::instance();
        if (window.isMaximized())
            window.unmaximize();
        else
            window.maximize();
    }
    QWidget::mouseDoubleClickEvent(event);
}
