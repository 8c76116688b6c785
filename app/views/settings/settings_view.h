#pragma once

#include "utils/async.h"
#include "views/settings/settings_form.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QWidget>

class AiSettingsTab;
class GeneralSettingsTab;
class NotificationSettingsTab;
class ProSettingsTab;
class QPushButton;
class QStackedWidget;
class SegmentedControl;

// The third page of the window: the global settings on four tabs ("全般設定", "通知設定",
// "プロ設定", "AI設定"), one form with one working copy. "設定を保存" validates the form and
// stores a complete new record; the drop-downs and switches that take effect at once (theme,
// default notification method, the switches, adding or deleting a variable) save without a
// message. It also registers start at login and tests the git remote.
//
// The working copy is taken from the state once, when the page is made: a change of the stored
// record (a save from here among them) never overwrites what the user is editing.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(ViewContext context, QWidget* parent = nullptr);
    ~SettingsView() override;

    static constexpr int kGeneralTab = 0;
    static constexpr int kNotificationTab = 1;
    static constexpr int kProTab = 2;
    static constexpr int kAiTab = 3;

    // --- what the page does, as a click on it would ---
    // Validates, then stores the record built from the working copy. A failed store is shown as
    // an error and never as a success.
    QCoro::Task<> save(bool showMessage = true);
    // Registers or unregisters start at login, then saves the value in effect: a registration
    // that failed puts the switch back and says why. Blocked, like a save, by an invalid form.
    QCoro::Task<> updateAutoStart(bool value);
    // Asks git whether the remote address answers; never saves it.
    QCoro::Task<> testGitConnection();
    // Opens the add-variable dialog; an added variable is saved at once.
    QCoro::Task<> showAddEnvDialog();

    const SettingsForm& form() const { return form_; }
    void showTab(int index);
    int currentTab() const;

    SegmentedControl* tabBar() const { return tabs_; }
    QPushButton* saveButton() const { return save_; }
    GeneralSettingsTab* generalTab() const { return general_; }
    NotificationSettingsTab* notificationTab() const { return notifications_; }
    ProSettingsTab* proTab() const { return pro_; }
    AiSettingsTab* aiTab() const { return ai_; }
    int operationsInFlight() const { return operations_.inFlight(); }

private:
    void launch(QCoro::Task<> operation, const QString& description);
    // Shows each field's problem (or clears it); true when there is none. `reveal` brings the
    // first tab with a problem to the front.
    bool validate(bool reveal);

    ViewContext context_;
    SettingsForm form_;
    SegmentedControl* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    GeneralSettingsTab* general_ = nullptr;
    NotificationSettingsTab* notifications_ = nullptr;
    ProSettingsTab* pro_ = nullptr;
    AiSettingsTab* ai_ = nullptr;
    QPushButton* save_ = nullptr;
    DetachedOperations operations_;
};
