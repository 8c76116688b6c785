/*
 * Builds the row of window buttons and turns clicks and mouse presses into calls on the one
 * WindowManager. State comes back the other way: the manager's maximized and unmaximized signals
 * call setMaximized, which sets the icon and label. A maximise started anywhere else therefore
 * updates the button too.
 */
#include "views/components/window_bar.h"

#include "shell/window_manager.h"
#include "views/components/hover_button.h"

#include <QHBoxLayout>
#include <QMouseEvent>

WindowBar::WindowBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(40);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    leading_ = new QHBoxLayout;
    leading_->setContentsMargins(0, 0, 0, 0);
    leading_->setSpacing(0);
    // The stretch gives the leading part all the spare width, which keeps the three buttons
    // against the right edge.
    row->addLayout(leading_, 1);

    WindowManager& window = WindowManager::instance();
    minimize_ = new HoverButton(
        QStringLiteral("remove"), [&window] { window.minimize(); }, false, this);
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
    row->addWidget(minimize_);
    row->addWidget(maximize_);
    row->addWidget(close_);

    // Every bar follows the window by itself: a page pushed while the window is maximised must
    // show "restore" as the main title bar does.
    connect(&window, &WindowManager::maximized, this, [this] { setMaximized(true); });
    connect(&window, &WindowManager::unmaximized, this, [this] { setMaximized(false); });
    // setMaximized does nothing when the value is unchanged. Storing the opposite first makes this
    // first call go through; without it the maximise button would have no label until the window
    // changed state.
    maximized_ = !window.isMaximized();
    setMaximized(window.isMaximized());
}

void WindowBar::setMaximized(bool maximized)
{
    if (maximized_ == maximized)
        return;
    maximized_ = maximized;
    maximize_->setIconName(maximized ? QStringLiteral("filter_none") : QStringLiteral("crop_square"));
    maximize_->setLabel(maximized ? QStringLiteral("元に戻す") : QStringLiteral("最大化"));
}

void WindowBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        WindowManager::instance().startDragging();
    QWidget::mousePressEvent(event);
}

void WindowBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        WindowManager& window = WindowManager::instance();
        // This asks the window itself, while the button's click goes by maximized_, the state its
        // icon shows.
        if (window.isMaximized())
            window.unmaximize();
        else
            window.maximize();
    }
    QWidget::mouseDoubleClickEvent(event);
}
