/*
 * Connects the settings to the look of the running program. The mount method puts the first theme
 * and the widget tree in place; after that every settingsChanged signal runs build, which acts
 * only when the wanted theme differs from the one in use. The members are guarded pointers that
 * turn null when their widgets are destroyed, so build can also run with no window.
 */
#include "views/my_app.h"

#include "providers/settings_provider.h"
#include "shell/main_window.h"
#include "views/main_layout.h"
#include "views/tasks/pending_kit.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

MyApp::MyApp(StorageService& storage, AppState state, AppUpdateProvider& updates, QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , state_(state)
    , updates_(updates)
{
    connect(&state_.settings, &SettingsProvider::settingsChanged, this, &MyApp::build);
}

bool MyApp::darkModeRequested() const
{
    return state_.settings.settings().theme() == Theme::dark;
}

void MyApp::mount(MainWindow& window)
{
    window_ = &window;
    // The theme comes first, so the widgets below are built with its colours. The page host and
    // the message bar must exist before the layout, whose context refers to both.
    AppTheme::instance().apply(*qApp, darkModeRequested());
    pages_ = new PageHost;
    messages_ = new MessageBar(pages_);
    layout_ = new MainLayout(ViewContext{state_, *pages_, *messages_}, storage_, updates_);
    pages_->setBase(layout_);
    window.setContent(pages_);
}

void MyApp::build()
{
    const bool dark = darkModeRequested();
    AppTheme& theme = AppTheme::instance();
    // The signal comes for any setting, so most other changes end here without restyling.
    if (dark == theme.isDark())
        return;

    // Cross-fade: the old look lies over the window as a picture that fades out while the new
    // look is already in place underneath.
    QLabel* overlay = nullptr;
    if (window_ && window_->isVisible()) {
        overlay = new QLabel(window_);
        overlay->setObjectName(QStringLiteral("ThemeCrossFade"));
        // The picture must be taken before the theme is applied, or it would show the new look. If
        // a fade is still running, its overlay is in the picture too, and the new fade starts from
        // that mixture.
        overlay->setPixmap(window_->grab());
        overlay->setGeometry(window_->rect());
        // The window underneath stays usable during the fade.
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->show();
        overlay->raise();
    }
    theme.apply(*qApp, dark);
    if (!overlay)
        return;
    auto* effect = new QGraphicsOpacityEffect(overlay);
    overlay->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(kThemeAnimationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutCubic);
    // The effect and the animation are children of the overlay and go with it.
    connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    fade->start();
}
