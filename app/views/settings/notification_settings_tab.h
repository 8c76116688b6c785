#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class PasswordField;
struct SettingsForm;

// "通知先設定": the global addresses of the notification channels (read when the form is saved)
// and the default notification method of new tasks (saved at once, immediateChange). The LINE
// token is a secret and is typed hidden, with an eye button to check it.
class NotificationSettingsTab : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationSettingsTab(SettingsForm& form, QWidget* parent = nullptr);

    QLineEdit* slackEdit() const { return slack_; }
    QLineEdit* discordEdit() const { return discord_; }
    PasswordField* lineTokenField() const { return line_; }
    QLineEdit* webhookEdit() const { return webhook_; }
    QComboBox* defaultNotifyBox() const { return notify_; }

signals:
    void immediateChange();

private:
    QLineEdit* addressEdit(const QString& text, const QString& hint, QWidget* parent);

    SettingsForm& form_;
    QLineEdit* slack_ = nullptr;
    QLineEdit* discord_ = nullptr;
    PasswordField* line_ = nullptr;
    QLineEdit* webhook_ = nullptr;
    QComboBox* notify_ = nullptr;
};
