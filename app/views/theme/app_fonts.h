#pragma once

#include <QFont>
#include <QStringList>

// The program's typefaces. Inter, JetBrains Mono and Material Icons travel inside the program;
// Japanese text falls back to Noto Sans CJK JP, named explicitly so the fallback never follows the
// locale to Chinese glyph shapes.
namespace app_fonts {

// Registers the bundled fonts with Qt. Safe to call more than once.
void ensureLoaded();

// Interface text at the given pixel size and weight.
QFont ui(int pixelSize = 14, QFont::Weight weight = QFont::Normal);

// Monospaced text (commands, output, figures).
QFont mono(int pixelSize = 13);

// The icon font.
QFont icons(int pixelSize);

// `font` with the colour emoji face as the first fallback after the Latin one, for text that
// may start with an emoji (the recipe categories' labels): the CJK face has plain black-and-white
// shapes for a few of those symbols and would otherwise win.
QFont withEmoji(QFont font);

QStringList uiFamilies();
QStringList monoFamilies();

} // namespace app_fonts
