#pragma once

#include "providers/ssh_profile_provider.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class FormField;
class MessageBar;
class PasswordField;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SegmentedControl;
class Spinner;
class SshProfileEntry;

// The SSH hosts the tasks can run on: the stored profiles on the left, the form of one profile on
// the right, where it is created, edited, tried and deleted. Everything goes through the
// application state's profile operations; the dialog never writes a file itself.
//
// Stored credentials never come back to the screen: a stored password, private key or passphrase
// leaves its field empty with a hint that a value is stored, and is replaced only by typing a new
// one. While a save, a connection test or a deletion runs the whole form and the list are locked,
// so what is saved is always what was on screen when "保存" was pressed.
//
// 860 × 620. Escape and the × button close it; unsaved input is discarded.
class SshProfileDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 860;
    static constexpr int kHeight = 620;
    static constexpr int kListWidth = 240;

    // Opens the dialog window-modal over `parent` and resumes once it is closed (or gone with its
    // parent). The caller re-reads the profile list afterwards.
    static QCoro::Task<> show(QWidget* parent, SshProfileProvider& profiles, MessageBar& messages);

    // Starts on an empty new profile. `messages` is the window's message bar, which outlives the
    // dialog.
    SshProfileDialog(SshProfileProvider& profiles, MessageBar& messages, QWidget* parent = nullptr);
    using QWidget::show;

    // The profile in the form; none for a new one.
    const std::optional<QString>& editingId() const { return editingId_; }
    // A save, test or deletion is running (the form is locked).
    bool isBusy() const { return busy_; }
    bool isTesting() const { return testing_; }
    // Operations started from the buttons and not yet ended (tests wait for none).
    int operationsInFlight() const { return operations_.inFlight(); }

    // Puts the stored profile with this id into the form (nothing happens while busy or for an
    // unknown id), or an empty new profile.
    void loadProfile(const QString& profileId);
    void resetToNewProfile();

    // The parts, for the tests that click and type through them.
    QAbstractButton* closeButton() const { return close_; }
    QPushButton* newButton() const { return new_; }
    QList<SshProfileEntry*> entries() const { return entries_; }
    QLabel* emptyListLabel() const { return emptyList_; }
    QLabel* headingLabel() const { return heading_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* hostEdit() const { return host_; }
    QLineEdit* portEdit() const { return port_; }
    QLineEdit* userEdit() const { return user_; }
    SegmentedControl* authControl() const { return auth_; }
    PasswordField* passwordEdit() const { return password_; }
    QPlainTextEdit* privateKeyEdit() const { return privateKey_; }
    PasswordField* passphraseEdit() const { return passphrase_; }
    FormField* nameField() const { return nameField_; }
    FormField* hostField() const { return hostField_; }
    FormField* portField() const { return portField_; }
    FormField* userField() const { return userField_; }
    FormField* passwordField() const { return passwordField_; }
    FormField* privateKeyField() const { return privateKeyField_; }
    FormField* passphraseField() const { return passphraseField_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* saveButton() const { return save_; }
    Spinner* testSpinner() const { return spinner_; }

    // The hint of a credential field whose value is stored.
    static QString storedHint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildList();
    QWidget* buildForm();
    void applyTheme();
    void rebuildList();
    void showAuthFields();
    void refreshMode();
    void setBusy(bool busy);
    void setTesting(bool testing);
    // Shows the stored state of each credential and empties the credential fields.
    void showStoredCredentials(const SshProfile* profile);
    bool validate();
    void clearErrors();

    // The form as the state's operations take it. A connection test hands over every credential
    // field whatever the auth type; a save only those of the chosen one.
    SshProfileProvider::SshProfileInput formInput(bool everyCredential) const;
    void updateSelection();

    QCoro::Task<> saveProfile();
    QCoro::Task<> testConnection();
    QCoro::Task<> deleteProfile();

    SshProfileProvider& profiles_;
    MessageBar& messages_;
    DetachedOperations operations_;

    std::optional<QString> editingId_;
    bool busy_ = false;
    bool testing_ = false;
    bool storedPassword_ = false;
    bool storedPrivateKey_ = false;
    bool storedPassphrase_ = false;

    QAbstractButton* close_ = nullptr;
    QPushButton* new_ = nullptr;
    QWidget* listPanel_ = nullptr;
    QVBoxLayout* entriesLayout_ = nullptr;
    QList<SshProfileEntry*> entries_;
    QLabel* emptyList_ = nullptr;
    QWidget* form_ = nullptr;
    QScrollArea* formScroll_ = nullptr;
    QLabel* heading_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    SegmentedControl* auth_ = nullptr;
    PasswordField* password_ = nullptr;
    QPlainTextEdit* privateKey_ = nullptr;
    PasswordField* passphrase_ = nullptr;
    FormField* nameField_ = nullptr;
    FormField* hostField_ = nullptr;
    FormField* portField_ = nullptr;
    FormField* userField_ = nullptr;
    FormField* passwordField_ = nullptr;
    FormField* privateKeyField_ = nullptr;
    FormField* passphraseField_ = nullptr;
    QLabel* authCaption_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* save_ = nullptr;
    Spinner* spinner_ = nullptr;
    QList<QLabel*> captions_;
};
