/*
 * Turns icon names into characters of the icon font and draws them as text. codePoint() searches a
 * compiled-in table, paint() draws the glyph, pixmap() calls paint() on a transparent image, and
 * icon() collects such images for the pixel ratios in use.
 */
#include "views/theme/icons.h"

#include "views/theme/app_fonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <string_view>

namespace icons {

namespace {

struct Entry
{
    std::string_view name;
    char32_t codePoint;
};

// Rows must stay sorted by name in byte order, because codePoint() does a binary search.
constexpr Entry kEntries[] = {
#include "material_icon_codepoints.inc"
};

QString glyph(QStringView name)
{
    const char32_t point = codePoint(name);
    // An unknown name gives an empty string, so paint() draws nothing.
    return point ? QString::fromUcs4(&point, 1) : QString();
}

} // namespace

char32_t codePoint(QStringView name)
{
    const QByteArray key = name.toLatin1();
    const std::string_view wanted(key.constData(), static_cast<size_t>(key.size()));
    const auto* found = std::lower_bound(std::begin(kEntries),
                                         std::end(kEntries),
                                         wanted,
                                         [](const Entry& entry, std::string_view value) { return entry.name < value; });
    // lower_bound stops at the first name not below the wanted one, which may be a different icon,
    // hence the equality check.
    return found != std::end(kEntries) && found->name == wanted ? found->codePoint : 0;
}

void paint(QPainter& painter, const QRectF& rect, QStringView name, int size, const QColor& color)
{
    app_fonts::ensureLoaded();
    painter.save();
    painter.setFont(app_fonts::icons(size));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph(name));
    painter.restore();
}

QPixmap pixmap(QStringView name, int size, const QColor& color, qreal devicePixelRatio)
{
    // Size 18 at ratio 1.5 allocates 27 device pixels; with the ratio set before painting starts,
    // drawing still uses coordinates 0 to 18.
    QPixmap result(QSize(size, size) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(0, 0, size, size), name, size, color);
    return result;
}

QIcon icon(QStringView name, int size, const QColor& color)
{
    QIcon result;
    QList<qreal> ratios{1.0};
    for (const QScreen* screen : QGuiApplication::screens())
        if (!ratios.contains(screen->devicePixelRatio()))
            ratios.append(screen->devicePixelRatio());
    for (const qreal ratio : ratios)
        result.addPixmap(pixmap(name, size, color, ratio));
    return result;
}

} // namespace icons
