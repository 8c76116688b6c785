#pragma once

#include "providers/app_state.h"

#include <QObject>
#include <QPointer>

class AppUpdateProvider;
class MainLayout;
class MainWindow;
class MessageBar;
class PageHost;
class StorageService;

// The root of the user interface: the theme of the whole program (from the settings' `theme`) and the main layout as
// the window's content, under the pages pushed over it and the message bar above them all. It keeps no state of its
// own: whenever the settings change it takes the theme from them again, and a change of theme restyles the open window
// with a 200 ms cross-fade.
class MyApp : public QObject
{
    Q_OBJECT

public:
    static constexpr int kThemeAnimationMs = 200;

    MyApp(StorageService& storage, AppState state, AppUpdateProvider& updates, QObject* parent = nullptr);

    // Applies the theme and shows the main layout as the content of `window`.
    void mount(MainWindow& window);

    MainLayout* mainLayout() const { return layout_; }
    // The window's content: the main layout with the pages pushed over it.
    PageHost* pageHost() const { return pages_; }
    MessageBar* messageBar() const { return messages_; }

    // True when the settings ask for the dark theme.
    bool darkModeRequested() const;

private:
    void build();

    StorageService& storage_;
    AppState state_;
    AppUpdateProvider& updates_;
    QPointer<MainWindow> window_;
    QPointer<MainLayout> layout_;
    QPointer<PageHost> pages_;
    QPointer<MessageBar> messages_;
};
