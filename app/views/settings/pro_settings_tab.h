#pragma once

#include "views/edit/env_var_dialog.h"

#include <QWidget>

class EnvVarsSection;
class FormField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Spinner;
class ToggleSwitch;
struct SettingsForm;

// "プロ設定機能": the extra search folders, the global secure variables, start at login, sleep
// prevention, catching up on missed runs, and the git remote with its sync switch and connection
// test. Texts are read when the form is saved; the switches and the variables are saved at once.
// Start at login and the connection test are the page's business: this tab only asks for them.
class ProSettingsTab : public QWidget
{
    Q_OBJECT

public:
    ProSettingsTab(SettingsForm& form, EnvVarDialog::Seal seal, QWidget* parent = nullptr);

    // Puts the start-at-login switch where it is in effect, without asking for a change.
    void setLaunchAtLogin(bool on);
    // While a registration is under way the switch takes no further clicks.
    void setLaunchAtLoginBusy(bool busy);
    // While a connection test runs, its button is disabled and shows a spinner instead of its icon.
    void setTesting(bool testing);
    bool isTesting() const { return testing_; }

    QPlainTextEdit* pathsEdit() const { return paths_; }
    EnvVarsSection* variables() const { return variables_; }
    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    ToggleSwitch* preventSleepSwitch() const { return preventSleep_; }
    ToggleSwitch* catchUpSwitch() const { return catchUp_; }
    ToggleSwitch* gitSyncSwitch() const { return gitSync_; }
    QLineEdit* remoteEdit() const { return remote_; }
    FormField* remoteField() const { return remoteField_; }
    QPushButton* testButton() const { return test_; }
    Spinner* testSpinner() const { return spinner_; }

signals:
    void immediateChange();
    void launchAtLoginToggled(bool on);
    void connectionTestRequested();

private:
    void applyTheme();

    SettingsForm& form_;
    bool testing_ = false;
    QPlainTextEdit* paths_ = nullptr;
    EnvVarsSection* variables_ = nullptr;
    ToggleSwitch* launchAtLogin_ = nullptr;
    ToggleSwitch* preventSleep_ = nullptr;
    ToggleSwitch* catchUp_ = nullptr;
    ToggleSwitch* gitSync_ = nullptr;
    QLineEdit* remote_ = nullptr;
    FormField* remoteField_ = nullptr;
    QPushButton* test_ = nullptr;
    Spinner* spinner_ = nullptr;
};
