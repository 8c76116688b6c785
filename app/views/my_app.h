#pragma once

#include "providers/app_state.h"

#include <QObject>
#include <QPointer>

class AppUpdateProvider;
class MainLayout;
class MainWindow;
class PageHost;
class StorageService;

// The root of the user interface: the theme of the whole program (from the settings' `theme`) and the page host as the
// window's content, with the main layout below any pushed page. It keeps no state of its own: whenever the settings
// change it takes the theme from them again, and a change of theme restyles the open window with a 200 ms cross-fade.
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
};
