#include "views/settings/pro_settings_tab.h"

#include "views/components/form_field.h"
#include "views/components/spinner.h"
#include "views/components/toggle_switch.h"
#include "views/edit/env_vars_section.h"
#include "views/settings/settings_form.h"
#include "views/settings/settings_parts.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int kPathLines = 4;
constexpr int kIconPixels = 18;

} // namespace

ProSettingsTab::ProSettingsTab(SettingsForm& form, EnvVarDialog::Seal seal, QWidget* parent)
    : QWidget(parent)
    , form_(form)
{
    setObjectName(QStringLiteral("ProSettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(settings_parts::heading(QStringLiteral("プロ設定機能"), this));

    QVBoxLayout* cardColumn = nullptr;
    QFrame* card = settings_parts::card(this, &cardColumn);

    paths_ = new QPlainTextEdit(card);
    paths_->setObjectName(QStringLiteral("CustomPathsEdit"));
    paths_->setFont(app_fonts::mono(14));
    paths_->setPlaceholderText(QStringLiteral("例:\n/usr/local/bin\n/opt/homebrew/bin"));
    paths_->setPlainText(form_.customPathsText);
    paths_->setTabChangesFocus(true);
    // Four lines of text inside the padding and border the style sheet gives every input.
    paths_->setFixedHeight(paths_->fontMetrics().lineSpacing() * kPathLines + 2 * 6 + 2 * 2 +
                           static_cast<int>(2 * paths_->document()->documentMargin()));
    connect(paths_, &QPlainTextEdit::textChanged, this, [this] { form_.customPathsText = paths_->toPlainText(); });
    cardColumn->addWidget(new FormField(QStringLiteral("カスタム実行パス設定 (1行に1パス記述)"), paths_, card));

    auto* variablesGroup = new QVBoxLayout;
    variablesGroup->setSpacing(6);
    variablesGroup->addWidget(settings_parts::groupLabel(QStringLiteral("安全な環境変数設定"), card));
    variables_ = new EnvVarsSection(form_.envVars, std::move(seal), card, QStringLiteral("変数名 (例: DB_PASSWORD)"));
    variables_->setObjectName(QStringLiteral("GlobalEnvVars"));
    connect(variables_, &EnvVarsSection::variablesChanged, this, [this] {
        form_.envVars = variables_->variables();
        emit immediateChange();
    });
    variablesGroup->addWidget(variables_);
    cardColumn->addLayout(variablesGroup);

    const settings_parts::SwitchRow login =
        settings_parts::switchRow(QStringLiteral("ログイン時に自動起動する"),
                                  QStringLiteral("PCのログイン時にバックグラウンドで自動的にアプリを起動します"),
                                  card);
    launchAtLogin_ = login.toggle;
    launchAtLogin_->setChecked(form_.launchAtLogin);
    connect(launchAtLogin_, &QAbstractButton::toggled, this, &ProSettingsTab::launchAtLoginToggled);
    cardColumn->addWidget(login.row);

    const settings_parts::SwitchRow sleep =
        settings_parts::switchRow(QStringLiteral("タスク実行のためにスリープを防止する"),
                                  QStringLiteral("有効なタスクがある場合、PCが自動的にスリープ状態に入るのを防ぎます"),
                                  card);
    preventSleep_ = sleep.toggle;
    preventSleep_->setChecked(form_.preventSleep);
    connect(preventSleep_, &QAbstractButton::toggled, this, [this](bool on) {
        form_.preventSleep = on;
        emit immediateChange();
    });
    cardColumn->addWidget(sleep.row);

    const settings_parts::SwitchRow catchUp = settings_parts::switchRow(
        QStringLiteral("スリープ復帰時に期限切れタスクを救済実行する"),
        QStringLiteral("スリープ中に実行予定時刻を過ぎてしまったOnceタスクを復帰直後に実行します"),
        card);
    catchUp_ = catchUp.toggle;
    catchUp_->setChecked(form_.executeMissedTasksOnWake);
    connect(catchUp_, &QAbstractButton::toggled, this, [this](bool on) {
        form_.executeMissedTasksOnWake = on;
        emit immediateChange();
    });
    cardColumn->addWidget(catchUp.row);

    auto* divider = new QWidget(card);
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setFixedHeight(1);
    cardColumn->addWidget(divider);
    QLabel* gitHeading = settings_parts::groupLabel(QStringLiteral("Git リモート同期設定"), card);
    gitHeading->setFont(app_fonts::ui(15, QFont::Bold));
    cardColumn->addWidget(gitHeading);

    const settings_parts::SwitchRow sync = settings_parts::switchRow(
        QStringLiteral("Git リモートリポジトリとの自動同期"),
        QStringLiteral("ローカルのコミット生成時に、設定したリモートリポジトリへ自動でプッシュします"),
        card);
    gitSync_ = sync.toggle;
    gitSync_->setChecked(form_.gitSyncEnabled);
    connect(gitSync_, &QAbstractButton::toggled, this, [this](bool on) {
        form_.gitSyncEnabled = on;
        emit immediateChange();
    });
    cardColumn->addWidget(sync.row);

    remote_ = new QLineEdit(form_.gitRemoteUrl, card);
    remote_->setObjectName(QStringLiteral("GitRemoteEdit"));
    remote_->setFont(app_fonts::mono(14));
    remote_->setPlaceholderText(QStringLiteral("例: git@github.com:username/repository.git"));
    remoteField_ = new FormField(QStringLiteral("リモートリポジトリ URL (SSH/HTTPS)"), remote_, card);
    connect(remote_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.gitRemoteUrl = text; });
    connect(remote_, &QLineEdit::textEdited, remoteField_, [this] { remoteField_->setError(QString()); });
    cardColumn->addWidget(remoteField_);

    test_ = new QPushButton(QStringLiteral("接続テスト"), card);
    test_->setObjectName(QStringLiteral("GitTestButton"));
    test_->setProperty("variant", QStringLiteral("outlined"));
    test_->setCursor(Qt::PointingHandCursor);
    test_->setAutoDefault(false);
    test_->setIconSize(QSize(kIconPixels, kIconPixels));
    connect(test_, &QPushButton::clicked, this, &ProSettingsTab::connectionTestRequested);
    // Where the icon is drawn: the button's left padding (the style sheet's 20 pixels).
    spinner_ = new Spinner(kIconPixels, test_);
    spinner_->hide();
    cardColumn->addWidget(test_, 0, Qt::AlignLeft);

    column->addWidget(card);
    column->addStretch(1);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &ProSettingsTab::applyTheme);
    applyTheme();
}

void ProSettingsTab::setLaunchAtLogin(bool on)
{
    const QSignalBlocker quiet(launchAtLogin_);
    launchAtLogin_->setChecked(on);
}

void ProSettingsTab::setLaunchAtLoginBusy(bool busy)
{
    launchAtLogin_->setEnabled(!busy);
}

void ProSettingsTab::setTesting(bool testing)
{
    testing_ = testing;
    test_->setEnabled(!testing);
    if (testing) {
        // The spinner takes the icon's place: the icon stays as an empty square of the same size,
        // so the label does not move.
        QPixmap blank(kIconPixels, kIconPixels);
        blank.fill(Qt::transparent);
        test_->setIcon(QIcon(blank));
        spinner_->move(20, (test_->height() - kIconPixels) / 2);
        spinner_->show();
    } else {
        spinner_->hide();
        applyTheme();
    }
}

void ProSettingsTab::applyTheme()
{
    if (!testing_) {
        test_->setIcon(icons::icon(u"cable", kIconPixels, AppTheme::instance().colors().primary));
    }
}
