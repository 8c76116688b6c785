#pragma once

#include "providers/app_state.h"
#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/view_context.h"

#include <QObject>
#include <QPointer>

#include <optional>

class AppUpdateProvider;
class MainLayout;
class MainWindow;
class PageHost;
class StorageService;

// The root of the user interface: the theme of the whole program (from the settings' `theme`), the page host as the
// window's content with the main layout below any pushed page, the message bar over it, and the view context every page
// is handed. It keeps no state of its own: whenever the settings change it takes the theme from them again, and a
// change of theme restyles the open window with a 200 ms cross-fade.
class MyApp : public QObject
{
    Q_OBJECT

public:
    static constexpr int kThemeAnimationMs = 200;

    MyApp(StorageService& storage, AppState state, AppUpdateProvider& updates, QObject* parent = nullptr);

    // Applies the theme and shows the page host as the content of `window`, with the main layout
    // at its bottom.
    void mount(MainWindow& window);

    PageHost* pageHost() const;
    MainLayout* mainLayout() const { return layout_; }
    MessageBar* messageBar() const { return messages_; }
    // What the pages are handed; exists once mounted.
    ViewContext* context() { return context_ ? &*context_ : nullptr; }

    // True when the settings ask for the dark theme.
    bool darkModeRequested() const;

private:
    void build();

    StorageService& storage_;
    AppState state_;
    AppUpdateProvider& updates_;
    QPointer<MainWindow> window_;
    QPointer<PageHost> host_;
    QPointer<MainLayout> layout_;
    QPointer<MessageBar> messages_;
    Clock clock_;
    std::optional<ViewContext> context_;
};
