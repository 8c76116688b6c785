#pragma once

#include <QRectF>

class QPainter;

// The ring every self-painted control draws while it has the keyboard focus: 2 pixels in the
// primary colour, so a keyboard user always sees where they are.
namespace focus_ring {

constexpr qreal kWidth = 2.0;

// The ring drawn just inside `rect` with rounded corners.
void paintRounded(QPainter& painter, const QRectF& rect, qreal radius);
void paintEllipse(QPainter& painter, const QRectF& rect);

} // namespace focus_ring
