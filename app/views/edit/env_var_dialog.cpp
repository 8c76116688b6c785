/*
 * Builds the form that collects one name and value pair and hands the pair back with the value
 * already sealed. ask() creates the dialog and waits for it to close; the action button runs
 * confirm(), which checks both fields, calls the seal function, and only then stores result_ and
 * accepts. Since nothing else assigns result_, it stays empty unless a confirmation succeeds.
 */
#include "views/edit/env_var_dialog.h"

#include "utils/app_exception.h"
#include "views/components/dialog_session.h"
#include "views/components/form_field.h"
#include "views/components/password_field.h"
#include "views/components/plain_label.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

QString EnvVarDialog::defaultNameLabel()
{
    return QStringLiteral("変数名 (例: MY_API_KEY)");
}

QCoro::Task<std::optional<EnvVarDialog::Entry>>
EnvVarDialog::ask(QWidget* parent, QStringList existingNames, Seal seal, QString nameLabel)
{
    auto* dialog = new EnvVarDialog(std::move(existingNames), std::move(seal), parent, nameLabel);
    // A reader is passed rather than a value because result_ is filled only when confirm()
    // succeeds, long after this line has run.
    const auto entry = [](const EnvVarDialog& d) {
        return d.result();
    };
    co_return co_await takeFromDialog(dialog, entry);
}

QString EnvVarDialog::nameProblem(const QString& name, const QStringList& existingNames)
{
    // Static, so the pattern is built on the first call and reused. It sees the trimmed name: "
    // MY_KEY1 " passes, while "1KEY" and "MY-KEY" do not.
    static const QRegularExpression kNamePattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString trimmed = name.trimmed();
    // Tested before the pattern, which also rejects an empty string and would answer with the
    // message about characters instead.
    if (trimmed.isEmpty())
        return QStringLiteral("変数名を入力してください。");
    if (!kNamePattern.match(trimmed).hasMatch())
        return QStringLiteral("変数名は英数字とアンダースコアのみ使用できます。");
    if (existingNames.contains(trimmed, Qt::CaseInsensitive))
        return QStringLiteral("この変数名は既に存在します。");
    return {};
}

EnvVarDialog::EnvVarDialog(QStringList existingNames, Seal seal, QWidget* parent, const QString& nameLabel)
    : RoundedDialog(parent)
    , existingNames_(std::move(existingNames))
    , seal_(std::move(seal))
{
    setObjectName(QStringLiteral("EnvVarDialog"));
    const QString title = QStringLiteral("安全な環境変数の追加");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    title_ = addTitle(*column, title);
    addDivider(*column);

    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("英数字とアンダースコアのみ"));
    name_->setFont(app_fonts::mono(14));
    nameField_ = new FormField(nameLabel.isEmpty() ? defaultNameLabel() : nameLabel, name_, this);
    column->addWidget(nameField_);

    value_ = new PasswordField(this);
    valueField_ = new FormField(QStringLiteral("値 (機密情報)"), value_, this);
    column->addWidget(valueField_);

    sealError_ = plainLabel(QString(), this);
    sealError_->setObjectName(QStringLiteral("SealError"));
    sealError_->setWordWrap(true);
    sealError_->setFont(app_fonts::ui(13));
    sealError_->hide();
    column->addWidget(sealError_);

    // A message goes once its field is edited: it spoke of the text that was there.
    connect(name_, &QLineEdit::textEdited, nameField_, [this] { nameField_->setError(QString()); });
    // Editing the name leaves the sealing message up, since that failure concerns the value alone.
    connect(value_, &PasswordField::textChanged, valueField_, [this] {
        valueField_->setError(QString());
        sealError_->hide();
    });

    column->addSpacing(4);
    const Buttons buttons = addButtons(*column, QStringLiteral("追加"));
    cancel_ = buttons.cancel;
    add_ = buttons.action;
    connect(add_, &QPushButton::clicked, this, &EnvVarDialog::confirm);

    name_->setFocus(Qt::OtherFocusReason);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &EnvVarDialog::applyTheme);
    // Called once by hand, because the signal only reports later theme changes. It must follow the
    // creation of sealError_, which it dereferences.
    applyTheme();
}

void EnvVarDialog::confirm()
{
    const QString nameError = nameProblem(name_->text(), existingNames_);
    // Set even when there is no problem, so a corrected name loses its old message. The value is
    // checked before returning too, so both messages can show at once.
    nameField_->setError(nameError);
    // Not trimmed: spaces can be a value, and the value is sealed exactly as typed.
    const QString value = value_->text();
    valueField_->setError(value.isEmpty() ? QStringLiteral("値を入力してください。") : QString());
    // A retry with the same value fires no textChanged, so the previous failure is cleared here.
    sealError_->hide();
    // Focus goes to the first field at fault: the name when both are wrong. The cast gives the two
    // branches a common type.
    if (nameField_->hasError() || valueField_->hasError()) {
        (nameField_->hasError() ? static_cast<QWidget*>(name_) : value_)->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString sealed;
    try {
        sealed = seal_(value);
    } catch (const AppException& e) {
        // Only the reason: the value itself is never put on screen.
        sealError_->setText(QStringLiteral("値を暗号化できませんでした: ") + e.message());
        sealError_->show();
        return;
    }
    // nameProblem() trimmed only its own copy, so the name is trimmed again here: " MY_KEY " is
    // stored as "MY_KEY". result_ is set before accept(), so that it is in place when the dialog
    // closes.
    result_ = Entry(name_->text().trimmed(), sealed);
    accept();
}

void EnvVarDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    // By the sheet: the program's sheet gives every widget its text colour, over any palette.
    sealError_->setStyleSheet(QStringLiteral("color: %1;").arg(colors.error.name()));
    update();
}
