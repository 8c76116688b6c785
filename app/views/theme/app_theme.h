#pragma once

#include "views/theme/color_scheme.h"

#include <QObject>
#include <QString>

class QApplication;

// The look of the whole program: one brightness at a time, applied to the application as a
// palette, the default font and one generated style sheet. Pages never hard-code colours (except
// the status colours they are given); widgets that paint themselves read colors() while painting
// and so follow a change at once.
class AppTheme : public QObject
{
    Q_OBJECT

public:
    static AppTheme& instance();

    bool isDark() const { return dark_; }
    const ColorScheme& colors() const { return ColorScheme::forBrightness(dark_); }

    // Switches the application to the given brightness. Restyles every widget when it changes.
    void apply(QApplication& application, bool dark);

    // The style sheet of one scheme (public so it can be inspected on its own).
    static QString styleSheet(const ColorScheme& colors);

    // A colour with the given opacity (0.0 to 1.0).
    static QColor withOpacity(const QColor& color, qreal opacity);

signals:
    void changed();

private:
    AppTheme() = default;
    bool dark_ = true;
    bool applied_ = false;
};
