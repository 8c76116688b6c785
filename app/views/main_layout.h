#pragma once

#include "providers/app_state.h"
#include "views/view_context.h"

#include <QList>
#include <QWidget>

class AppUpdateProvider;
class NavigationEntry;
class QButtonGroup;
class QStackedWidget;
class StorageService;
class TitleBar;
class VersionFooter;
struct ViewContext;

// The content of the main window: the title bar across the top, the 180-pixel sidebar with the
// four pages and the version footer, and the page area. All four pages are created at once and
// stay alive while hidden, so each keeps its search text, filters, form fields and scroll
// position. The pages are handed the view context (state, page host, message bar, clock).
//
// It is also the window's listener: a close request hides the window, maximise and unmaximise
// switch the maximise button's icon.
class MainLayout : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPageCount = 4;

    MainLayout(ViewContext& context, StorageService& storage, AppUpdateProvider& updates, QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    bool isMaximizedFlag() const { return maximized_; }

    TitleBar* titleBar() const { return titleBar_; }
    NavigationEntry* navigationEntry(int index) const { return entries_.value(index); }
    VersionFooter* versionFooter() const { return footer_; }
    QWidget* page(int index) const;
    QWidget* currentPage() const;
    ViewContext& context() const { return context_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setMaximized(bool maximized);
    void refreshUpdateBadges();

    ViewContext& context_;
    StorageService& storage_;
    AppUpdateProvider& updates_;
    int selectedIndex_ = 0;
    bool maximized_ = false;

    TitleBar* titleBar_ = nullptr;
    QList<NavigationEntry*> entries_;
    QButtonGroup* navigation_ = nullptr;
    VersionFooter* footer_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};
