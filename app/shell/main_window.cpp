/*
 * Gives a frameless window edges that resize it, and passes close requests and state changes to
 * the WindowManager. An application-wide event filter sees mouse events before the widgets do,
 * asks edgesAt() which edges the pointer is on, and then starts the system's resize or sets the
 * cursor. The same filter notices the first paint of the content.
 */
#include "shell/main_window.h"

#include "shell/window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Width of the invisible band along the edges where dragging resizes the window.
constexpr int kResizeBand = 5;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tikkaro"));
    setMouseTracking(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The edges belong to the content's widgets; watching the whole application is the only way
    // to see the pointer there.
    qApp->installEventFilter(this);
}

void MainWindow::setContent(QWidget* content)
{
    // `content` must be a different widget from the current one, which is scheduled for deletion
    // here. Adding the new one to the layout makes this window its parent and owner.
    if (content_)
        content_->deleteLater();
    content_ = content;
    layout_->addWidget(content);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    WindowManager& manager = WindowManager::instance();
    if (manager.window() == this && manager.isPreventClose()) {
        event->ignore();
        manager.notifyCloseRequest();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && WindowManager::instance().window() == this)
        WindowManager::instance().notifyStateChange();
    QWidget::changeEvent(event);
}

Qt::Edges MainWindow::edgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    // A maximised or full-screen window is not resized by its edges, and one with a system frame
    // leaves that to the frame.
    if (isMaximized() || isFullScreen() || !(windowFlags() & Qt::FramelessWindowHint))
        return edges;
    // At a width of 1150 the bands are x 0 to 4 and 1145 to 1149. A corner lies in two bands and
    // gives both flags.
    if (pos.x() < kResizeBand)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBand)
        edges |= Qt::RightEdge;
    if (pos.y() < kResizeBand)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBand)
        edges |= Qt::BottomEdge;
    return edges;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && !firstFrameReported_ && content_ && watched == content_) {
        firstFrameReported_ = true;
        // Reported once this paint has been flushed to the screen.
        QTimer::singleShot(0, this, &MainWindow::firstFramePainted);
    }
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::Leave)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs, menus and other top-level windows reach this filter too; their events must not
    // resize this window or change the cursor.
    if (!widget || widget->window() != this)
        return QWidget::eventFilter(watched, event);

    Qt::Edges edges;
    if (type != QEvent::Leave) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to the watched widget, so it goes through screen
        // coordinates to become one in this window.
        edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
        // Returning true consumes the press, so the widget under the band gets no click. Without a
        // native window there is nothing to resize, and the press goes on as usual.
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && windowHandle()) {
            windowHandle()->startSystemResize(edges);
            return true;
        }
    }

    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;

    // Override cursors form a stack. The flag keeps at most one entry of ours on it: the first
    // edge pushes, a move to another edge replaces, and leaving the band or the widget pops.
    // Pushing on every move would leave the resize cursor stuck after a single restore.
    if (shape != Qt::ArrowCursor) {
        if (overrideCursorSet_)
            QApplication::changeOverrideCursor(shape);
        else
            QApplication::setOverrideCursor(shape);
        overrideCursorSet_ = true;
    } else if (overrideCursorSet_) {
        QApplication::restoreOverrideCursor();
        overrideCursorSet_ = false;
    }
    return QWidget::eventFilter(watched, event);
}
