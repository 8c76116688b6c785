#include "views/tasks/task_card_style.h"

#include "views/theme/app_fonts.h"

namespace task_card_style {

QFont nameFont()
{
    return app_fonts::ui(15, QFont::Bold);
}

QFont chipFont()
{
    return app_fonts::ui(11, QFont::DemiBold);
}

QFont commandFont()
{
    return app_fonts::mono(12);
}

QFont resultFont()
{
    return app_fonts::ui(12, QFont::DemiBold);
}

QFont nextRunFont()
{
    return app_fonts::ui(12);
}

qreal chipWidth(qreal textWidth)
{
    // padding, icon, gap, text, padding
    return 8 + kChipIconSize + 4 + textWidth + 10;
}

QString lastResultText(const QString& status)
{
    if (status.isEmpty()) {
        return QStringLiteral("未実行");
    }
    if (status == u"success") {
        return QStringLiteral("成功");
    }
    if (status == u"timeout") {
        return QStringLiteral("タイムアウト");
    }
    // A run that was due and did not happen did not fail either; the log says why.
    if (status == u"skipped") {
        return QStringLiteral("スキップ");
    }
    return QStringLiteral("失敗");
}

QColor statusColor(const QString& status)
{
    if (status == u"success") {
        return QColor(0x6E, 0xE7, 0xB7);
    }
    if (status == u"failed" || status == u"timeout") {
        return QColor(0xF8, 0x71, 0x71);
    }
    return {};
}

QColor statusTextColor(const QString& status, bool dark)
{
    const QColor color = statusColor(status);
    if (dark || !color.isValid()) {
        return color;
    }
    return status == u"success" ? QColor(0x04, 0x78, 0x57) : QColor(0xDC, 0x26, 0x26);
}

QColor commandStripColor(bool dark)
{
    // Darker than the card in both themes: the dark theme's card is already #1A1A1F.
    return dark ? QColor(0x0E, 0x0E, 0x10) : QColor(0x1E, 0x1E, 0x24);
}

QColor commandTextColor()
{
    return QColor(0x34, 0xD3, 0x99);
}

QColor runningColor(bool dark)
{
    return dark ? QColor(0x6E, 0xE7, 0xB7) : QColor(0x10, 0xB9, 0x81);
}

} // namespace task_card_style
