#pragma once

#include <QColor>

// The program's colours: the Material 3 scheme generated from the seed colour #6EE7B7 for one
// brightness, with the program's own surfaces on top.
struct ColorScheme
{
    bool dark = true;

    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, inverseOnSurface, inversePrimary, surfaceTint;

    // The scheme of one brightness, read from the bundled table (generated once from the seed).
    static const ColorScheme& forBrightness(bool dark);
};
