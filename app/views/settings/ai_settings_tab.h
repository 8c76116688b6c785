#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class FormField;
class QComboBox;
class QFrame;
class QLabel;
class PasswordField;
struct SettingsForm;

// "AIアシスタント設定": the provider that writes commands, and for the chosen provider only its
// API key (typed hidden, an eye button shows it) and model. Nothing here is saved at once: the
// provider, keys and models go with the next save.
class AiSettingsTab : public QWidget
{
    Q_OBJECT

public:
    explicit AiSettingsTab(SettingsForm& form, QWidget* parent = nullptr);

    // The fields of one provider: shown only while it is the chosen one.
    struct ProviderFields
    {
        QString provider;
        QWidget* block = nullptr;
        PasswordField* key = nullptr;
        FormField* keyField = nullptr;
        QComboBox* model = nullptr;
    };

    QComboBox* providerBox() const { return provider_; }
    const QList<ProviderFields>& providers() const { return providers_; }
    // The fields of `provider`, or nothing for a name the page does not know.
    const ProviderFields* fieldsOf(const QString& provider) const;
    QFrame* upcomingNote() const { return upcoming_; }

private:
    ProviderFields addProvider(const QString& provider,
                               const QString& keyLabel,
                               const QString& keyHint,
                               const QString& secretKey,
                               QString SettingsForm::*keyText,
                               QString SettingsForm::*model,
                               QWidget* parent);
    void showProviderFields();
    void applyTheme();

    SettingsForm& form_;
    QComboBox* provider_ = nullptr;
    QList<ProviderFields> providers_;
    QFrame* upcoming_ = nullptr;
    QLabel* upcomingIcon_ = nullptr;
};
