#include "views/edit/ssh_profile_dialog.h"

#include "utils/app_exception.h"
#include "utils/diagnostics.h"
#include "views/components/confirm_dialog.h"
#include "views/components/dialog_session.h"
#include "views/components/form_field.h"
#include "views/components/message_bar.h"
#include "views/components/password_field.h"
#include "views/components/plain_label.h"
#include "views/components/round_icon_button.h"
#include "views/components/segmented_control.h"
#include "views/components/spinner.h"
#include "views/edit/ssh_profile_entry.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kTitleRowHeight = 64;
constexpr int kIconPixels = 18;

const QString kPassword = QStringLiteral("password");
const QString kPrivateKey = QStringLiteral("privateKey");

QLineEdit* lineEdit(const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    return edit;
}

QString passwordHint()
{
    return QStringLiteral("SSH接続パスワードを入力");
}

QString passphraseHint()
{
    return QStringLiteral("パスフレーズがある場合は入力");
}

QString privateKeyHint()
{
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n...");
}

QString storedKeyHint()
{
    return QStringLiteral("秘密鍵は保存済みです（表示されません）。\n置き換える場合のみ新しい鍵を貼り付けてください。");
}

// An icon the size of the test button's own, drawn in no colour: the button keeps its text in
// place while the progress circle stands where the icon was.
QIcon blankIcon()
{
    QPixmap blank(kIconPixels, kIconPixels);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

QCoro::Task<> SshProfileDialog::show(QWidget* parent, SshProfileProvider& profiles, MessageBar& messages)
{
    auto* dialog = new SshProfileDialog(profiles, messages, parent);
    // A window smaller than the dialog still shows all of it: the form scrolls instead.
    if (parent) {
        const QSize room = parent->window()->size() - QSize(32, 32);
        dialog->resize(qMin(kWidth, room.width()), qMin(kHeight, room.height()));
    }
    co_await showDialog(dialog);
}

SshProfileDialog::SshProfileDialog(SshProfileProvider& profiles, MessageBar& messages, QWidget* parent)
    : QDialog(parent)
    , profiles_(profiles)
    , messages_(messages)
{
    setObjectName(QStringLiteral("SshProfileDialog"));
    // The dialog draws its own title row with the close button, like the main window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const QString title = QStringLiteral("SSHプロファイル管理 (複数ホスト対応)");
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumSize(640, 420);
    resize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 12, 0);
    titleRow->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("SshDialogIcon"));
    icon->setFixedSize(22, 22);
    titleRow->addWidget(icon);
    auto* titleLabel = plainLabel(title, this);
    titleLabel->setFont(app_fonts::ui(17, QFont::Bold));
    titleRow->addWidget(titleLabel, 1);
    close_ = new RoundIconButton(QStringLiteral("close"), QStringLiteral("閉じる"), this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close_);
    auto* titleBox = new QWidget(this);
    titleBox->setFixedHeight(kTitleRowHeight);
    titleBox->setLayout(titleRow);
    column->addWidget(titleBox);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("SshDialogDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(buildList());
    auto* split = new QWidget(this);
    split->setObjectName(QStringLiteral("SshDialogSplit"));
    split->setFixedWidth(1);
    columns->addWidget(split);
    columns->addWidget(buildForm(), 1);
    column->addLayout(columns, 1);

    connect(&profiles_, &SshProfileProvider::profilesChanged, this, &SshProfileDialog::rebuildList);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &SshProfileDialog::applyTheme);
    rebuildList();
    resetToNewProfile();
    applyTheme();
    // The first thing to do here is usually to type a name.
    name_->setFocus(Qt::OtherFocusReason);
}

QWidget* SshProfileDialog::buildList()
{
    listPanel_ = new QWidget(this);
    listPanel_->setObjectName(QStringLiteral("SshDialogList"));
    listPanel_->setFixedWidth(kListWidth);
    auto* layout = new QVBoxLayout(listPanel_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    new_ = new QPushButton(QStringLiteral("新規ホストを追加"), listPanel_);
    new_->setProperty("variant", QStringLiteral("outlined"));
    new_->setCursor(Qt::PointingHandCursor);
    new_->setAutoDefault(false);
    connect(new_, &QPushButton::clicked, this, &SshProfileDialog::resetToNewProfile);
    layout->addWidget(new_);

    auto* caption = plainLabel(QStringLiteral("登録済みのホスト一覧"), listPanel_);
    caption->setFont(app_fonts::ui(12, QFont::Bold));
    captions_.append(caption);
    layout->addWidget(caption);

    auto* scroll = new QScrollArea(listPanel_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    entriesLayout_ = new QVBoxLayout(body);
    entriesLayout_->setContentsMargins(0, 0, 0, 0);
    entriesLayout_->setSpacing(6);
    emptyList_ = plainLabel(QStringLiteral("登録されたホストはありません。"), body);
    emptyList_->setAlignment(Qt::AlignCenter);
    emptyList_->setWordWrap(true);
    emptyList_->setProperty("role", QStringLiteral("muted"));
    emptyList_->setContentsMargins(0, 24, 0, 0);
    entriesLayout_->addWidget(emptyList_);
    entriesLayout_->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    return listPanel_;
}

QWidget* SshProfileDialog::buildForm()
{
    auto* panel = new QWidget(this);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(panel);
    formScroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    form_ = new QWidget(scroll);
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(14);

    heading_ = plainLabel(QString(), form_);
    heading_->setFont(app_fonts::ui(18, QFont::Bold));
    layout->addWidget(heading_);

    name_ = lineEdit(QStringLiteral("例: 本番Webサーバー, 開発環境DB"), form_);
    nameField_ = new FormField(QStringLiteral("プロファイル表示名"), name_, form_);
    layout->addWidget(nameField_);

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    host_ = lineEdit(QStringLiteral("例: 192.168.1.50, prod.server.com"), form_);
    hostField_ = new FormField(QStringLiteral("ホスト名 / IPアドレス"), host_, form_);
    addressRow->addWidget(hostField_, 3, Qt::AlignTop);
    port_ = lineEdit(QStringLiteral("22"), form_);
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    portField_ = new FormField(QStringLiteral("ポート"), port_, form_);
    addressRow->addWidget(portField_, 1, Qt::AlignTop);
    layout->addLayout(addressRow);

    user_ = lineEdit(QStringLiteral("例: ubuntu, root"), form_);
    userField_ = new FormField(QStringLiteral("ユーザー名"), user_, form_);
    layout->addWidget(userField_);

    authCaption_ = plainLabel(QStringLiteral("認証方式"), form_);
    authCaption_->setFont(app_fonts::ui(13, QFont::DemiBold));
    layout->addWidget(authCaption_);
    auth_ = new SegmentedControl(
        {{kPassword, QStringLiteral("パスワード認証")}, {kPrivateKey, QStringLiteral("公開鍵暗号（秘密鍵）")}}, form_);
    auth_->setAccessibleName(QStringLiteral("認証方式"));
    connect(auth_, &SegmentedControl::valueChanged, this, &SshProfileDialog::showAuthFields);
    layout->addWidget(auth_, 0, Qt::AlignLeft);

    password_ = new PasswordField(form_);
    password_->lineEdit()->setPlaceholderText(passwordHint());
    passwordField_ = new FormField(QStringLiteral("接続パスワード"), password_, form_);
    layout->addWidget(passwordField_);

    privateKey_ = new QPlainTextEdit(form_);
    privateKey_->setFont(app_fonts::mono(13));
    privateKey_->setPlaceholderText(privateKeyHint());
    privateKey_->setTabChangesFocus(true);
    privateKey_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Six lines of the monospace face, plus the frame and padding.
    privateKey_->setFixedHeight(QFontMetrics(privateKey_->font()).lineSpacing() * 6 + 24);
    privateKeyField_ = new FormField(QStringLiteral("秘密鍵テキスト (PEM 形式)"), privateKey_, form_);
    layout->addWidget(privateKeyField_);

    passphrase_ = new PasswordField(form_);
    passphrase_->lineEdit()->setPlaceholderText(passphraseHint());
    passphraseField_ = new FormField(QStringLiteral("秘密鍵のパスフレーズ（任意）"), passphrase_, form_);
    layout->addWidget(passphraseField_);
    layout->addStretch(1);

    // An error goes once the field is edited: it spoke of the text that was there.
    const auto clearsError = [](FormField* field) {
        return [field] {
            field->setError(QString());
        };
    };
    connect(name_, &QLineEdit::textEdited, this, clearsError(nameField_));
    connect(host_, &QLineEdit::textEdited, this, clearsError(hostField_));
    connect(port_, &QLineEdit::textEdited, this, clearsError(portField_));
    connect(user_, &QLineEdit::textEdited, this, clearsError(userField_));
    connect(password_, &PasswordField::textChanged, this, clearsError(passwordField_));
    connect(privateKey_, &QPlainTextEdit::textChanged, this, clearsError(privateKeyField_));

    scroll->setWidget(form_);
    scroll->viewport()->setAutoFillBackground(false);
    form_->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 12, 24, 20);
    buttons->setSpacing(10);
    delete_ = new QPushButton(QStringLiteral("削除"), panel);
    delete_->setObjectName(QStringLiteral("SshDeleteButton"));
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setAutoDefault(false);
    connect(delete_, &QPushButton::clicked, this, [this] {
        operations_.launch(deleteProfile(), QStringLiteral("SSHプロファイルの削除に失敗しました"));
    });
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    test_ = new QPushButton(QStringLiteral("接続テスト"), panel);
    test_->setProperty("variant", QStringLiteral("outlined"));
    test_->setCursor(Qt::PointingHandCursor);
    test_->setAutoDefault(false);
    connect(test_, &QPushButton::clicked, this, [this] {
        operations_.launch(testConnection(), QStringLiteral("SSH接続テストに失敗しました"));
    });
    buttons->addWidget(test_);
    spinner_ = new Spinner(16, test_);
    spinner_->hide();
    save_ = new QPushButton(QStringLiteral("保存"), panel);
    save_->setProperty("variant", QStringLiteral("filled"));
    save_->setCursor(Qt::PointingHandCursor);
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] {
        operations_.launch(saveProfile(), QStringLiteral("SSHプロファイルの保存に失敗しました"));
    });
    buttons->addWidget(save_);
    outer->addLayout(buttons);
    return panel;
}

QString SshProfileDialog::storedHint()
{
    return QStringLiteral("保存済み（表示されません）。変更する場合のみ入力");
}

void SshProfileDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    if (auto* icon = findChild<QLabel*>(QStringLiteral("SshDialogIcon"))) {
        icon->setPixmap(icons::pixmap(u"lan", 22, colors.primary, devicePixelRatio()));
    }
    for (auto* line : {findChild<QWidget*>(QStringLiteral("SshDialogDivider")),
                       findChild<QWidget*>(QStringLiteral("SshDialogSplit"))}) {
        if (line) {
            line->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
        }
    }
    for (QLabel* caption : captions_) {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, colors.onSurfaceVariant);
        caption->setPalette(palette);
    }
    new_->setIcon(icons::icon(u"add", kIconPixels, colors.primary));
    const QColor red = QColor::fromRgba(ConfirmDialog::kDestructiveColor);
    delete_->setIcon(icons::icon(u"delete", kIconPixels, red));
    delete_->setStyleSheet(
        QStringLiteral("QPushButton#SshDeleteButton { background: transparent; color: %1; border: none; "
                       "padding: 8px 12px; min-height: 24px; }"
                       "QPushButton#SshDeleteButton:hover { background: %2; }"
                       "QPushButton#SshDeleteButton:focus { border: 2px solid %1; padding: 6px 10px; }")
            .arg(red.name(), AppTheme::withOpacity(red, 0.12).name(QColor::HexArgb)));
    test_->setIcon(testing_ ? blankIcon() : icons::icon(u"bolt", kIconPixels, colors.primary));
    save_->setIcon(icons::icon(u"save", kIconPixels, colors.onPrimary));
    update();
}

void SshProfileDialog::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surfaceContainerLow);
    // The list stands on the window's own ground, set off from the form.
    painter.fillRect(listPanel_->geometry(), colors.surface);
    painter.setPen(colors.outlineVariant);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------------------------
// The list and the form's mode

void SshProfileDialog::rebuildList()
{
    for (SshProfileEntry* entry : std::as_const(entries_)) {
        // Later: the entry may be the one whose click is being handled.
        entry->hide();
        entry->deleteLater();
    }
    entries_.clear();
    const QList<SshProfile>& profiles = profiles_.sshProfiles();
    emptyList_->setVisible(profiles.isEmpty());
    QWidget* body = emptyList_->parentWidget();
    int position = 0;
    for (const SshProfile& profile : profiles) {
        auto* entry = new SshProfileEntry(
            profile.id(), profile.name(), profile.host() + QLatin1Char(':') + QString::number(profile.port()), body);
        const QString id = profile.id();
        connect(entry, &QAbstractButton::clicked, this, [this, id] { loadProfile(id); });
        entriesLayout_->insertWidget(position++, entry);
        entries_.append(entry);
    }
    // A profile the form showed that is gone (deleted elsewhere) is a new one from now on.
    if (editingId_ && !profiles_.sshProfile(*editingId_) && !busy_) {
        editingId_.reset();
        refreshMode();
    }
    updateSelection();
}

void SshProfileDialog::updateSelection()
{
    for (SshProfileEntry* entry : std::as_const(entries_)) {
        entry->setChecked(editingId_ && entry->profileId() == *editingId_);
    }
}

void SshProfileDialog::refreshMode()
{
    heading_->setText(editingId_ ? QStringLiteral("接続設定の編集") : QStringLiteral("新規ホスト登録"));
    delete_->setVisible(editingId_.has_value());
    updateSelection();
}

void SshProfileDialog::showAuthFields()
{
    const bool password = auth_->value() == kPassword;
    passwordField_->setVisible(password);
    privateKeyField_->setVisible(!password);
    passphraseField_->setVisible(!password);
}

void SshProfileDialog::showStoredCredentials(const SshProfile* profile)
{
    storedPassword_ = profile && profile->encryptedPassword().has_value();
    storedPrivateKey_ = profile && profile->encryptedPrivateKey().has_value();
    storedPassphrase_ = profile && profile->encryptedPassphrase().has_value();
    password_->setText(QString());
    password_->setRevealed(false);
    password_->lineEdit()->setPlaceholderText(storedPassword_ ? storedHint() : passwordHint());
    privateKey_->clear();
    privateKey_->setPlaceholderText(storedPrivateKey_ ? storedKeyHint() : privateKeyHint());
    passphrase_->setText(QString());
    passphrase_->setRevealed(false);
    passphrase_->lineEdit()->setPlaceholderText(storedPassphrase_ ? storedHint() : passphraseHint());
}

void SshProfileDialog::resetToNewProfile()
{
    if (busy_) {
        return;
    }
    editingId_.reset();
    name_->clear();
    host_->clear();
    port_->setText(QStringLiteral("22"));
    user_->clear();
    auth_->setValue(kPassword);
    showStoredCredentials(nullptr);
    clearErrors();
    showAuthFields();
    refreshMode();
}

void SshProfileDialog::loadProfile(const QString& profileId)
{
    const SshProfile* profile = profiles_.sshProfile(profileId);
    if (busy_ || !profile) {
        updateSelection();
        return;
    }
    editingId_ = profile->id();
    name_->setText(profile->name());
    host_->setText(profile->host());
    port_->setText(QString::number(profile->port()));
    user_->setText(profile->username());
    auth_->setValue(profile->authType() == AuthType::privateKey ? kPrivateKey : kPassword);
    showStoredCredentials(profile);
    clearErrors();
    showAuthFields();
    refreshMode();
}

void SshProfileDialog::setBusy(bool busy)
{
    busy_ = busy;
    listPanel_->setEnabled(!busy);
    form_->setEnabled(!busy);
    delete_->setEnabled(!busy);
    test_->setEnabled(!busy);
    save_->setEnabled(!busy);
}

void SshProfileDialog::setTesting(bool testing)
{
    testing_ = testing;
    const QSize size = spinner_->sizeHint();
    // Where the button draws its icon: after its left padding, centred in height.
    spinner_->move(20, (test_->height() - size.height()) / 2);
    spinner_->setVisible(testing);
    applyTheme();
}

// ---------------------------------------------------------------------------------------------
// Validation and what the form holds

void SshProfileDialog::clearErrors()
{
    for (FormField* field :
         {nameField_, hostField_, portField_, userField_, passwordField_, privateKeyField_, passphraseField_}) {
        field->setError(QString());
    }
}

bool SshProfileDialog::validate()
{
    clearErrors();
    const auto require = [](FormField* field, const QString& text, const QString& error) {
        if (text.trimmed().isEmpty()) {
            field->setError(error);
        }
    };
    require(nameField_, name_->text(), QStringLiteral("表示名を入力してください。"));
    require(hostField_, host_->text(), QStringLiteral("ホスト名を入力してください。"));
    const QString port = port_->text().trimmed();
    bool isNumber = false;
    const int portNumber = port.toInt(&isNumber);
    if (port.isEmpty()) {
        portField_->setError(QStringLiteral("必須"));
    } else if (!isNumber) {
        portField_->setError(QStringLiteral("数値"));
    } else if (portNumber < SshProfileProvider::kMinPort || portNumber > SshProfileProvider::kMaxPort) {
        portField_->setError(
            QStringLiteral("%1〜%2").arg(SshProfileProvider::kMinPort).arg(SshProfileProvider::kMaxPort));
    }
    require(userField_, user_->text(), QStringLiteral("ユーザー名を入力してください。"));
    // A stored credential counts as given: it is kept unless something is typed over it.
    if (auth_->value() == kPassword) {
        if (password_->text().isEmpty() && !storedPassword_) {
            passwordField_->setError(QStringLiteral("パスワードを入力してください。"));
        }
    } else if (privateKey_->toPlainText().trimmed().isEmpty() && !storedPrivateKey_) {
        privateKeyField_->setError(QStringLiteral("秘密鍵を入力してください。"));
    }
    for (FormField* field : {nameField_, hostField_, portField_, userField_, passwordField_, privateKeyField_}) {
        if (field->hasError() && field->isVisible()) {
            formScroll_->ensureWidgetVisible(field);
            field->input()->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    // Hidden fields never hold an error (the other auth type's field is not checked).
    return true;
}

SshProfileProvider::SshProfileInput SshProfileDialog::formInput(bool everyCredential) const
{
    SshProfileProvider::SshProfileInput input;
    input.id = editingId_.value_or(QString());
    input.name = name_->text().trimmed();
    input.host = host_->text().trimmed();
    bool isNumber = false;
    const int port = port_->text().trimmed().toInt(&isNumber);
    input.port = isNumber ? port : 22;
    input.username = user_->text().trimmed();
    const bool password = auth_->value() == kPassword;
    input.authType = password ? AuthType::password : AuthType::privateKey;
    if (everyCredential || password) {
        input.password = password_->text();
        input.keepStoredPassword = storedPassword_;
    }
    if (everyCredential || !password) {
        input.privateKey = privateKey_->toPlainText();
        input.keepStoredPrivateKey = storedPrivateKey_;
        input.passphrase = passphrase_->text();
        input.keepStoredPassphrase = storedPassphrase_;
    }
    return input;
}

// ---------------------------------------------------------------------------------------------
// The buttons

QCoro::Task<> SshProfileDialog::saveProfile()
{
    if (busy_ || !validate()) {
        co_return;
    }
    SshProfileProvider::SshProfileInput input = formInput(false);
    const QString id = editingId_.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    input.id = id;
    // Locked until the save has ended: a profile clicked meanwhile would otherwise fill the form
    // that the next save writes under this id.
    setBusy(true);
    QPointer<SshProfileDialog> self(this);
    SshProfileProvider& profiles = profiles_;
    MessageBar& messages = messages_;
    QString error;
    try {
        co_await profiles.createOrUpdateSshProfile(std::move(input));
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (!self) {
        co_return;
    }
    setBusy(false);
    if (!error.isEmpty()) {
        messages.showError(QStringLiteral("プロファイルの保存に失敗しました: ") + error);
        co_return;
    }
    editingId_ = id;
    // What was typed is stored now and, like every stored credential, not shown again.
    showStoredCredentials(profiles.sshProfile(id));
    refreshMode();
    MessageBar::Message message;
    message.text = QStringLiteral("プロファイルを保存しました。");
    message.kind = MessageBar::Kind::info;
    message.duration = 4000ms;
    messages.show(std::move(message));
}

QCoro::Task<> SshProfileDialog::testConnection()
{
    if (busy_ || !validate()) {
        co_return;
    }
    SshProfileProvider::SshProfileInput input = formInput(true);
    setBusy(true);
    setTesting(true);
    QPointer<SshProfileDialog> self(this);
    SshProfileProvider& profiles = profiles_;
    MessageBar& messages = messages_;
    bool connected = false;
    try {
        connected = co_await profiles.testSshConnection(std::move(input));
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("SSH接続テストに失敗しました"), e);
    }
    if (!self) {
        co_return;
    }
    setTesting(false);
    setBusy(false);
    MessageBar::Message message;
    if (connected) {
        message.text = QStringLiteral("接続テスト成功: リモートサーバーに接続できました！");
        message.kind = MessageBar::Kind::success;
    } else {
        message.text = QStringLiteral("接続テスト失敗: 認証情報またはホスト名を確認してください。");
        message.kind = MessageBar::Kind::error;
        // Red with white text in both themes (the theme's error colour is pale in the dark one).
        message.background = QColor::fromRgba(ConfirmDialog::kDestructiveColor);
    }
    messages.show(std::move(message));
}

QCoro::Task<> SshProfileDialog::deleteProfile()
{
    if (busy_ || !editingId_) {
        co_return;
    }
    const QString id = *editingId_;
    const int users = profiles_.tasksUsingProfile(id);
    const QString consequence =
        users > 0 ? QStringLiteral("このプロファイルを使用している%1件のタスクは無効になり、ローカル実行に戻ります。")
                        .arg(users)
                  : QStringLiteral("このプロファイルを使用しているタスクはありません。");
    // Locked while asking too: the answer is about the profile on screen now.
    setBusy(true);
    QPointer<SshProfileDialog> self(this);
    SshProfileProvider& profiles = profiles_;
    MessageBar& messages = messages_;
    const bool confirmed =
        co_await ConfirmDialog::ask(this,
                                    QStringLiteral("プロファイルの削除"),
                                    QStringLiteral("このSSHプロファイルを削除しますか？\n") + consequence,
                                    QStringLiteral("削除"));
    if (!self) {
        co_return;
    }
    if (!confirmed) {
        setBusy(false);
        co_return;
    }
    int moved = 0;
    QString error;
    try {
        moved = co_await profiles.deleteSshProfile(id);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (!self) {
        co_return;
    }
    setBusy(false);
    if (!error.isEmpty()) {
        messages.showError(QStringLiteral("プロファイルの削除に失敗しました: ") + error);
        co_return;
    }
    resetToNewProfile();
    MessageBar::Message message;
    message.text =
        moved > 0 ? QStringLiteral("プロファイルを削除しました。%1件のタスクを無効にし、ローカル実行に切り替えました。")
                        .arg(moved)
                  : QStringLiteral("プロファイルを削除しました。");
    messages.show(std::move(message));
}
