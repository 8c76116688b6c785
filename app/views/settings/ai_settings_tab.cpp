/*
 * Edits the assistant settings directly in the shared SettingsForm: each control starts from a
 * form field and writes the user's changes back to it at once. The constructor builds one block of
 * key and model fields per provider through addProvider, and showProviderFields reveals the block
 * whose name equals form_.aiProvider. Saving is not done here. The form is held by reference and
 * has to outlive the tab.
 */
#include "views/settings/ai_settings_tab.h"

#include "views/components/form_field.h"
#include "views/components/password_field.h"
#include "views/components/plain_label.h"
#include "views/settings/settings_form.h"
#include "views/settings/settings_parts.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

AiSettingsTab::AiSettingsTab(SettingsForm& form, QWidget* parent)
    : QWidget(parent)
    , form_(form)
{
    setObjectName(QStringLiteral("AiSettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(settings_parts::heading(QStringLiteral("AIアシスタント設定"), this));
    QLabel* about = plainLabel(
        QStringLiteral("タスク作成や編集時に、自然言語からシェルコマンドを自動生成するAIアシスタントを設定します。"
                       "Gemini (Google) 、OpenAI、および Claude に対応しています。"),
        this);
    about->setWordWrap(true);
    about->setProperty("role", QStringLiteral("muted"));
    column->addWidget(about);

    QVBoxLayout* cardColumn = nullptr;
    QFrame* card = settings_parts::card(this, &cardColumn);
    provider_ = new QComboBox(card);
    provider_->setObjectName(QStringLiteral("AiProviderBox"));
    provider_->addItem(QStringLiteral("Gemini (Google)"), QStringLiteral("gemini"));
    provider_->addItem(QStringLiteral("OpenAI"), QStringLiteral("openai"));
    provider_->addItem(QStringLiteral("Claude (Anthropic)"), QStringLiteral("claude"));
    // A provider name this version does not know chooses nothing (and shows no key field) until
    // the user picks one.
    provider_->setCurrentIndex(provider_->findData(form_.aiProvider));
    // activated fires only for a choice made by the user, not for setCurrentIndex. Filling the box
    // therefore never overwrites the form, and an unknown provider name stays in it until another
    // one is picked.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        form_.aiProvider = provider_->itemData(index).toString();
        showProviderFields();
    });
    cardColumn->addWidget(new FormField(QStringLiteral("AIプロバイダー"), provider_, card));

    // The first argument must equal the data of the matching entry in the provider box, because
    // showProviderFields compares the two. The member pointers tell the shared builder which form
    // fields belong to this provider.
    providers_.append(addProvider(QStringLiteral("gemini"),
                                  QStringLiteral("Gemini APIキー"),
                                  QStringLiteral("Google AI Studioで取得したAPIキーを入力してください"),
                                  SettingsForm::kGeminiKeyKey,
                                  &SettingsForm::geminiKey,
                                  &SettingsForm::geminiModel,
                                  card));
    providers_.append(addProvider(QStringLiteral("openai"),
                                  QStringLiteral("OpenAI APIキー"),
                                  QStringLiteral("OpenAIで取得したAPIキー（sk-...）を入力してください"),
                                  SettingsForm::kOpenaiKeyKey,
                                  &SettingsForm::openaiKey,
                                  &SettingsForm::openaiModel,
                                  card));
    providers_.append(addProvider(QStringLiteral("claude"),
                                  QStringLiteral("Claude APIキー"),
                                  QStringLiteral("Anthropic Consoleで取得したAPIキーを入力してください"),
                                  SettingsForm::kClaudeKeyKey,
                                  &SettingsForm::claudeKey,
                                  &SettingsForm::claudeModel,
                                  card));
    for (const ProviderFields& fields : std::as_const(providers_)) {
        cardColumn->addWidget(fields.block);
    }
    column->addWidget(card);

    upcoming_ = new QFrame(this);
    upcoming_->setObjectName(QStringLiteral("UpcomingNote"));
    auto* noteLine = new QHBoxLayout(upcoming_);
    noteLine->setContentsMargins(16, 14, 16, 14);
    noteLine->setSpacing(10);
    upcomingIcon_ = new QLabel(upcoming_);
    upcomingIcon_->setFixedSize(22, 22);
    noteLine->addWidget(upcomingIcon_);
    QLabel* noteTitle = plainLabel(QStringLiteral("今後のアップデート予定"), upcoming_);
    noteTitle->setFont(app_fonts::ui(14, QFont::DemiBold));
    noteLine->addWidget(noteTitle, 1);
    column->addWidget(upcoming_);
    column->addStretch(1);

    // Runs after all blocks exist, so that just the chosen provider's fields are visible when the
    // tab first appears.
    showProviderFields();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &AiSettingsTab::applyTheme);
    applyTheme();
}

// Builds the block for one provider and connects it to the form. keyText and model are pointers to
// members: form_.*keyText is form_.openaiKey when &SettingsForm::openaiKey was passed, so one
// function serves all the providers. The caller adds the returned block to a layout; its widgets
// are owned by their Qt parents, and the struct just points at them.
AiSettingsTab::ProviderFields AiSettingsTab::addProvider(const QString& provider,
                                                         const QString& keyLabel,
                                                         const QString& keyHint,
                                                         const QString& secretKey,
                                                         QString SettingsForm::*keyText,
                                                         QString SettingsForm::*model,
                                                         QWidget* parent)
{
    ProviderFields fields;
    fields.provider = provider;
    fields.block = new QWidget(parent);
    // Gives names such as "geminiFields", and "geminiModelBox" for the model list below, so each
    // provider's widgets can be found separately.
    fields.block->setObjectName(provider + QStringLiteral("Fields"));
    auto* column = new QVBoxLayout(fields.block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    fields.key = new PasswordField(fields.block);
    fields.key->lineEdit()->setFont(app_fonts::mono(14));
    fields.key->lineEdit()->setPlaceholderText(keyHint);
    // Set before the connections are made, so loading the stored key neither writes to the form
    // nor counts as an edit.
    fields.key->setText(form_.*keyText);
    // The member pointer is captured by value, since the parameter is gone once this function
    // returns. textChanged also covers text set by code, so the form follows the field in either
    // case.
    connect(
        fields.key, &PasswordField::textChanged, this, [this, keyText](const QString& text) { form_.*keyText = text; });
    // Typed by the user: a stored key this installation cannot open gives way to what is typed.
    connect(fields.key->lineEdit(), &QLineEdit::textEdited, this, [this, secretKey] {
        form_.editedSecrets.insert(secretKey);
    });
    fields.keyField = new FormField(keyLabel, fields.key, fields.block);
    column->addWidget(fields.keyField);

    fields.model = new QComboBox(fields.block);
    fields.model->setObjectName(provider + QStringLiteral("ModelBox"));
    for (const auto& [text, value] : SettingsForm::modelsOf(provider)) {
        fields.model->addItem(text, value);
    }
    // A model that isn't in the list gives index -1 and leaves the box without a selection. The
    // form keeps its value until the user picks a model.
    fields.model->setCurrentIndex(fields.model->findData(form_.*model));
    QComboBox* box = fields.model;
    // box is a local copy of the pointer because fields is returned by value and can't be captured
    // by reference.
    connect(box, &QComboBox::activated, this, [this, box, model](int index) {
        form_.*model = box->itemData(index).toString();
    });
    column->addWidget(new FormField(QStringLiteral("使用するモデル"), fields.model, fields.block));
    return fields;
}

// The pointer refers to an element of providers_, so it must not be kept across a change to that
// list. An unknown name gives null, which callers have to check.
const AiSettingsTab::ProviderFields* AiSettingsTab::fieldsOf(const QString& provider) const
{
    for (const ProviderFields& fields : providers_) {
        if (fields.provider == provider) {
            return &fields;
        }
    }
    return nullptr;
}

void AiSettingsTab::showProviderFields()
{
    // Hidden fields keep their text and their eye state: switching back shows them as they were.
    for (const ProviderFields& fields : std::as_const(providers_)) {
        // With form_.aiProvider at "openai", the gemini and claude blocks are hidden and the
        // openai one is shown. A name that matches none hides them all.
        fields.block->setVisible(fields.provider == form_.aiProvider);
    }
}

// Colours in a style sheet and a pixmap are fixed once set, so both are made anew on every theme
// change. Needs upcoming_ and upcomingIcon_ to exist, hence the first call at the end of the
// constructor.
void AiSettingsTab::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    upcoming_->setStyleSheet(
        QStringLiteral("QFrame#UpcomingNote { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::withOpacity(colors.primary, 0.08).name(QColor::HexArgb),
                 AppTheme::withOpacity(colors.primary, 0.35).name(QColor::HexArgb)));
    upcomingIcon_->setPixmap(icons::pixmap(u"info_outline", 22, colors.primary, devicePixelRatioF()));
}
