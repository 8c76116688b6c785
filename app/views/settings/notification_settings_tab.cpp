#include "views/settings/notification_settings_tab.h"

#include "views/components/form_field.h"
#include "views/components/password_field.h"
#include "views/edit/task_edit_screen.h"
#include "views/settings/settings_form.h"
#include "views/settings/settings_parts.h"
#include "views/theme/app_fonts.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

NotificationSettingsTab::NotificationSettingsTab(SettingsForm& form, QWidget* parent)
    : QWidget(parent)
    , form_(form)
{
    setObjectName(QStringLiteral("NotificationSettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(settings_parts::heading(QStringLiteral("通知先設定"), this));

    QVBoxLayout* cardColumn = nullptr;
    QFrame* card = settings_parts::card(this, &cardColumn);

    slack_ =
        addressEdit(form_.slackUrl,
                    QStringLiteral("例: https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX"),
                    card);
    connect(slack_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.slackUrl = text; });
    cardColumn->addWidget(new FormField(QStringLiteral("グローバル Slack Webhook URL"), slack_, card));

    discord_ = addressEdit(form_.discordUrl,
                           QStringLiteral("例: https://discord.com/api/webhooks/000000000000000000/XXXXXXXXXXXXXXXX"),
                           card);
    connect(discord_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.discordUrl = text; });
    cardColumn->addWidget(new FormField(QStringLiteral("グローバル Discord Webhook URL"), discord_, card));

    line_ = new PasswordField(card);
    line_->setObjectName(QStringLiteral("GlobalLineTokenField"));
    line_->lineEdit()->setFont(app_fonts::mono(14));
    line_->lineEdit()->setPlaceholderText(QStringLiteral("LINE Notifyトークンを入力してください"));
    line_->setText(form_.lineToken);
    connect(line_, &PasswordField::textChanged, this, [this](const QString& text) { form_.lineToken = text; });
    // Typed by the user (not set above): a stored token this installation cannot open gives way.
    connect(line_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        form_.editedSecrets.insert(SettingsForm::kLineTokenKey);
    });
    cardColumn->addWidget(new FormField(QStringLiteral("グローバル LINE Notify トークン"), line_, card));

    webhook_ = addressEdit(form_.customWebhookUrl, QStringLiteral("例: https://example.com/webhook"), card);
    connect(webhook_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.customWebhookUrl = text; });
    cardColumn->addWidget(new FormField(QStringLiteral("グローバル 汎用Webhook URL"), webhook_, card));

    notify_ = new QComboBox(card);
    notify_->setObjectName(QStringLiteral("DefaultNotifyBox"));
    for (const auto& [method, text] : TaskEditScreen::notifyMethodItems()) {
        notify_->addItem(text, static_cast<int>(method));
    }
    notify_->setCurrentIndex(notify_->findData(static_cast<int>(form_.defaultNotify)));
    connect(notify_, &QComboBox::activated, this, [this](int index) {
        form_.defaultNotify = static_cast<NotifyMethod>(notify_->itemData(index).toInt());
        emit immediateChange();
    });
    cardColumn->addWidget(new FormField(QStringLiteral("デフォルトの通知設定"), notify_, card));

    column->addWidget(card);
    column->addStretch(1);
}

QLineEdit* NotificationSettingsTab::addressEdit(const QString& text, const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setFont(app_fonts::mono(14));
    edit->setPlaceholderText(hint);
    return edit;
}
