#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

// Material Icons by name ("schedule", "settings", ...) at any size and colour.
namespace icons {

// The font's code point of an icon, or 0 for an unknown name.
char32_t codePoint(QStringView name);

// The icon drawn at `size` logical pixels for a display with the given pixel ratio.
QPixmap pixmap(QStringView name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// A QIcon that stays sharp on every display of the machine.
QIcon icon(QStringView name, int size, const QColor& color);

// Draws the icon centred in `rect` (for widgets that paint themselves).
void paint(QPainter& painter, const QRectF& rect, QStringView name, int size, const QColor& color);

} // namespace icons
