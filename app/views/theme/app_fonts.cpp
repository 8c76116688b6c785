/*
 * Registers the bundled typefaces with Qt and builds fonts that refer to them by family name.
 * ensureLoaded has to run first: until then a bundled family resolves only if the system has it
 * installed, and Qt substitutes another otherwise.
 */
#include "views/theme/app_fonts.h"

#include <QFontDatabase>

namespace app_fonts {

void ensureLoaded()
{
    // The static initialiser runs on the first call only, so later calls register nothing twice.
    // Qt's font database needs the application object to exist by then.
    static const bool loaded = [] {
        for (const QString& file : {QStringLiteral(":/fonts/Inter-Regular.otf"),
                                    QStringLiteral(":/fonts/Inter-SemiBold.otf"),
                                    QStringLiteral(":/fonts/Inter-Bold.otf"),
                                    QStringLiteral(":/fonts/JetBrainsMono-Regular.ttf"),
                                    QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")})
            QFontDatabase::addApplicationFont(file);
        return true;
    }();
    (void)loaded;
}

QStringList uiFamilies()
{
    return {QStringLiteral("Inter"), QStringLiteral("Noto Sans CJK JP")};
}

QStringList monoFamilies()
{
    return {QStringLiteral("JetBrains Mono"), QStringLiteral("Noto Sans Mono CJK JP")};
}

QFont ui(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(uiFamilies());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont mono(int pixelSize)
{
    QFont font;
    font.setFamilies(monoFamilies());
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont icons(int pixelSize)
{
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixelSize);
    // Ligature-free drawing by code point; hinting would shift the glyphs off their grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont withEmoji(QFont font)
{
    QStringList families = font.families();
    // With the ui() families the result is Inter, Noto Color Emoji, Noto Sans CJK JP; with an
    // empty list the index becomes 0.
    families.insert(qMin<qsizetype>(1, families.size()), QStringLiteral("Noto Color Emoji"));
    font.setFamilies(families);
    return font;
}

} // namespace app_fonts
