/*
 * Builds the dark and the light colour scheme from the bundled JSON table and hands out shared
 * read-only references. load() walks kRoles, which ties JSON keys to ColorScheme members, then
 * writes fixed surface colours over some of the results. forBrightness() loads both schemes on its
 * first call and afterwards only picks one.
 */
#include "views/theme/color_scheme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace {

using Member = QColor ColorScheme::*;

// The size is written out and must grow with each added role. A size above the number of rows
// would leave null entries, and load() would write through a null member pointer.
constexpr std::array<std::pair<const char*, Member>, 32> kRoles{{
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"surfaceTint", &ColorScheme::surfaceTint},
}};

ColorScheme load(bool dark)
{
    // Bundled into the program at build time: a read failure is a broken build, not user data.
    QFile file(QStringLiteral(":/theme/color-scheme.json"));
    (void)file.open(QIODevice::ReadOnly);
    const QJsonObject table =
        QJsonDocument::fromJson(file.readAll()).object().value(dark ? u"dark" : u"light").toObject();

    ColorScheme scheme;
    scheme.dark = dark;
    // A key absent from the table gives an invalid QColor without any error. The fixed surfaces
    // have to follow this loop, or the table's values would replace them.
    for (const auto& [key, member] : kRoles)
        scheme.*member = QColor(table.value(QLatin1String(key)).toString());

    // The program's own surfaces.
    scheme.surface = QColor(dark ? 0x0E0E10 : 0xF3F4F6);
    // Each branch makes its own QColor: in a conditional shared with a number, Qt::white would
    // become its enum value and be read as RGB.
    scheme.surfaceContainer = dark ? QColor(0x1A1A1F) : QColor(Qt::white);
    scheme.surfaceContainerLow = QColor(dark ? 0x131317 : 0xF9FAFB);
    scheme.surfaceContainerLowest = QColor(0x0E0E10);
    return scheme;
}

} // namespace

const ColorScheme& ColorScheme::forBrightness(bool dark)
{
    // Initialised once even when threads race here, and kept until the program exits.
    static const ColorScheme darkScheme = load(true);
    static const ColorScheme lightScheme = load(false);
    return dark ? darkScheme : lightScheme;
}
