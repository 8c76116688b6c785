#pragma once

#include "views/components/rounded_dialog.h"

#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class FormField;
class PasswordField;
class QLabel;
class QLineEdit;
class QPushButton;

// Adds one secure environment variable to a task: a name and a value, the value typed hidden and
// sealed here, so the plain text never leaves the dialog. "追加" refuses, with the message under
// the field and the dialog left open, an empty name, a name that is not letters, digits and
// underscores (not starting with a digit), a name the task already has (compared without regard
// to case: Windows environments ignore it, so "my_key" would overwrite "MY_KEY" there), and an
// empty value (a value of spaces is a value). A value that cannot be sealed (no key) is said in the
// dialog, which stays open with what was typed.
//
// Escape and "キャンセル" close it without a variable.
class EnvVarDialog : public RoundedDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    // Turns a plain value into its stored form; throws AppException when it cannot.
    using Seal = std::function<QString(const QString& plainValue)>;
    // The trimmed name and the sealed value.
    using Entry = std::pair<QString, QString>;

    // The name field's label on the task edit screen; a screen with examples of its own (the
    // settings page's global variables) passes its label to ask().
    static QString defaultNameLabel();

    // Opens the dialog window-modal over `parent` and resumes once it is closed: the new variable,
    // or nothing when it was cancelled or went away with its parent. An empty `nameLabel` is
    // defaultNameLabel().
    static QCoro::Task<std::optional<Entry>>
    ask(QWidget* parent, QStringList existingNames, Seal seal, QString nameLabel = {});

    EnvVarDialog(QStringList existingNames, Seal seal, QWidget* parent = nullptr, const QString& nameLabel = {});

    // Why `name` (as typed) cannot be added next to `existingNames`, or an empty text when it can.
    static QString nameProblem(const QString& name, const QStringList& existingNames);

    // The variable "追加" gave, once the dialog was accepted.
    const std::optional<Entry>& result() const { return result_; }

    // The parts, for the tests.
    QLabel* titleLabel() const { return title_; }
    QLineEdit* nameEdit() const { return name_; }
    PasswordField* valueEdit() const { return value_; }
    FormField* nameField() const { return nameField_; }
    FormField* valueField() const { return valueField_; }
    // The reason sealing failed; hidden otherwise.
    QLabel* sealErrorLabel() const { return sealError_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }

public slots:
    // "追加": closes with the variable when both fields are valid and the value could be sealed.
    void confirm();

private:
    void applyTheme();

    QStringList existingNames_;
    Seal seal_;
    std::optional<Entry> result_;

    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    PasswordField* value_ = nullptr;
    FormField* nameField_ = nullptr;
    FormField* valueField_ = nullptr;
    QLabel* sealError_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* add_ = nullptr;
};
