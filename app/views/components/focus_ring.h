#pragma once

#include <QRectF>

class QPainter;

class QWidget;

// The ring every self-painted control draws while it has the keyboard focus: 2 pixels in the
// primary colour, so a keyboard user always sees where they are.
namespace focus_ring {

constexpr qreal kWidth = 2.0;

// Whether `widget` shows its ring: it has the focus and the focus last moved by the keyboard in
// its window. Focus given by a click or by the window coming to the front shows no ring, as with
// the platform's own controls, so a window does not open with a ring on its first button.
bool shown(const QWidget* widget);

// The ring drawn just inside `rect` with rounded corners.
void paintRounded(QPainter& painter, const QRectF& rect, qreal radius);
void paintEllipse(QPainter& painter, const QRectF& rect);

} // namespace focus_ring
