#include "views/my_app.h"

#include "providers/settings_provider.h"
#include "shell/main_window.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/main_layout.h"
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
    AppTheme::instance().apply(*qApp, darkModeRequested());
    // The page host is the window's content root: the main layout at its bottom, pushed pages over
    // it. The message bar lies over the host, and so over every pushed page.
    host_ = new PageHost;
    messages_ = new MessageBar;
    messages_->setHost(host_);
    context_.emplace(ViewContext{state_, *host_, *messages_, clock_});
    layout_ = new MainLayout(*context_, storage_, updates_);
    host_->setBase(layout_);
    window.setContent(host_);
}

PageHost* MyApp::pageHost() const
{
    return host_;
}

void MyApp::build()
{
    const bool dark = darkModeRequested();
    AppTheme& theme = AppTheme::instance();
    if (dark == theme.isDark())
        return;

    // Cross-fade: the old look lies over the window as a picture that fades out while the new
    // look is already in place underneath.
    QLabel* overlay = nullptr;
    if (window_ && window_->isVisible()) {
        overlay = new QLabel(window_);
        overlay->setObjectName(QStringLiteral("ThemeCrossFade"));
        overlay->setPixmap(window_->grab());
        overlay->setGeometry(window_->rect());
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
    connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    fade->start();
}
