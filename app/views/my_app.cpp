#include "views/my_app.h"

#include "providers/settings_provider.h"
#include "shell/main_window.h"
#include "views/components/message_bar.h"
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
    // The message bar exists before the pages, which are handed it; it is laid over the window's
    // content once that content is in place.
    messages_ = new MessageBar;

    // ---- Page host ----------------------------------------------------------------------------
    // The page host becomes the window's content root with the main layout as its base, and the
    // message bar lies over it (and so over every pushed page):
    //     auto* host = new PageHost;
    //     messages_->setHost(host);
    //     context_.emplace(ViewContext{state_, host, *messages_, clock_});
    //     layout_ = new MainLayout(*context_, storage_, updates_);
    //     host->setBase(layout_);
    //     window.setContent(host);
    // Until then the main layout is the content root and nothing can be pushed.
    context_.emplace(ViewContext{state_, nullptr, *messages_, clock_});
    layout_ = new MainLayout(*context_, storage_, updates_);
    window.setContent(layout_);
    messages_->setHost(window.content());
    // -------------------------------------------------------------------------------------------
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
