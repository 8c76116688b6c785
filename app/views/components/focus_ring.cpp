#include "views/components/focus_ring.h"

#include "views/theme/app_theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace focus_ring {

namespace {

QPen ringPen()
{
    return QPen(AppTheme::instance().colors().primary, kWidth);
}

QRectF inside(const QRectF& rect)
{
    const qreal half = kWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

// Qt marks a window when Tab moves its focus, but nothing takes the mark away again: a click
// in the window does, here, for every window of the program, so the ring goes as soon as the
// mouse is used and comes back with the next Tab.
class PointerUse : public QObject
{
public:
    static void watch()
    {
        static PointerUse* const watcher = [] {
            auto* created = new PointerUse(qApp);
            qApp->installEventFilter(created);
            return created;
        }();
        (void)watcher;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                window->setAttribute(Qt::WA_KeyboardFocusChange, false);
                if (QWidget* focused = window->focusWidget())
                    focused->update();
            }
        }
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

bool shown(const QWidget* widget)
{
    PointerUse::watch();
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintRounded(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ringPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inside(rect), radius, radius);
    painter.restore();
}

void paintEllipse(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ringPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(inside(rect));
    painter.restore();
}

} // namespace focus_ring
