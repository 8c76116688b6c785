#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The look of a task card shared by its layout and its painting: fonts, fixed sizes, the status
// colours and the texts of the last result.
namespace task_card_style {

inline constexpr qreal kRunningBarHeight = 3;
inline constexpr qreal kStripPaddingY = 6;
inline constexpr qreal kStripPaddingX = 12;
inline constexpr qreal kDotSize = 8;
inline constexpr int kChipIconSize = 13;

QFont nameFont();
QFont chipFont();
QFont commandFont();
QFont resultFont();
// The next run beside the last result: the same size, lighter, as it tells rather than links.
QFont nextRunFont();

// Width of a small chip with an icon and a text this wide.
qreal chipWidth(qreal textWidth);

// "未実行" without a log, else "成功", "タイムアウト", "スキップ" or "失敗".
QString lastResultText(const QString& status);

// #6EE7B7 for a success, #F87171 for a failure or a time-out; invalid for no log or any other
// status.
QColor statusColor(const QString& status);
// The status colour for text and the dot: the light theme takes a darker shade of it, since the
// pale colours alone cannot be read on white.
QColor statusTextColor(const QString& status, bool dark);

// The strip behind the command and the command's colour, in both themes.
QColor commandStripColor(bool dark);
QColor commandTextColor();
// The green of the running bar.
QColor runningColor(bool dark);

} // namespace task_card_style
