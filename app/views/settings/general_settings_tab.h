#pragma once

#include <QWidget>

class FormField;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
struct SettingsForm;

// "全般設定": the warning that git is missing, the default task time limit and the colour theme.
// The time limit is read when the form is saved; choosing a theme is saved at once
// (immediateChange).
class GeneralSettingsTab : public QWidget
{
    Q_OBJECT

public:
    GeneralSettingsTab(SettingsForm& form, bool gitAvailable, QWidget* parent = nullptr);

    // The amber warning shows while git is not available.
    void setGitAvailable(bool available);

    QFrame* gitWarning() const { return warning_; }
    QLabel* gitWarningText() const { return warningText_; }
    QLineEdit* timeoutEdit() const { return timeout_; }
    FormField* timeoutField() const { return timeoutField_; }
    QComboBox* themeBox() const { return theme_; }
    QLineEdit* retentionCountEdit() const { return retentionCount_; }
    FormField* retentionCountField() const { return retentionCountField_; }
    QLineEdit* retentionDaysEdit() const { return retentionDays_; }
    FormField* retentionDaysField() const { return retentionDaysField_; }

signals:
    // A value that is saved as soon as it changes was changed.
    void immediateChange();

private:
    void applyTheme();

    SettingsForm& form_;
    QFrame* warning_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QLabel* warningText_ = nullptr;
    QLineEdit* timeout_ = nullptr;
    FormField* timeoutField_ = nullptr;
    QComboBox* theme_ = nullptr;
    QLineEdit* retentionCount_ = nullptr;
    FormField* retentionCountField_ = nullptr;
    QLineEdit* retentionDays_ = nullptr;
    FormField* retentionDaysField_ = nullptr;
};
