#include "views/settings/general_settings_tab.h"

#include "views/components/form_field.h"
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

namespace {

// Amber, the warning colour of the status palette, in both themes: the box is a faint wash of it
// with a solid edge, its text a shade that reads on the page's background.
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kAmberTextDark(0xFC, 0xD3, 0x4D);
const QColor kAmberTextLight(0x92, 0x40, 0x0E);

} // namespace

GeneralSettingsTab::GeneralSettingsTab(SettingsForm& form, bool gitAvailable, QWidget* parent)
    : QWidget(parent)
    , form_(form)
{
    setObjectName(QStringLiteral("GeneralSettingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    warning_ = new QFrame(this);
    warning_->setObjectName(QStringLiteral("GitWarning"));
    auto* warningLine = new QHBoxLayout(warning_);
    warningLine->setContentsMargins(16, 14, 16, 14);
    warningLine->setSpacing(12);
    warningIcon_ = new QLabel(warning_);
    warningIcon_->setFixedSize(24, 24);
    warningLine->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningText_ = plainLabel(QStringLiteral("Gitコマンドが見つからないためバージョン管理機能が無効です。"
                                             "履歴の記録や同期を行うには、システムにGitをインストールしてください。"),
                              warning_);
    warningText_->setWordWrap(true);
    warningText_->setFont(app_fonts::ui(13, QFont::DemiBold));
    warningLine->addWidget(warningText_, 1);
    column->addWidget(warning_);

    column->addWidget(settings_parts::heading(QStringLiteral("一般設定"), this));

    QVBoxLayout* cardColumn = nullptr;
    QFrame* card = settings_parts::card(this, &cardColumn);
    timeout_ = new QLineEdit(form_.defaultTimeoutText, card);
    timeout_->setObjectName(QStringLiteral("DefaultTimeoutEdit"));
    timeout_->setPlaceholderText(QStringLiteral("デフォルト: 600秒"));
    timeout_->setInputMethodHints(Qt::ImhDigitsOnly);
    timeoutField_ = new FormField(QStringLiteral("デフォルトのタスクタイムアウト時間 (秒)"), timeout_, card);
    connect(timeout_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.defaultTimeoutText = text; });
    // The message spoke of the text that was there.
    connect(timeout_, &QLineEdit::textEdited, timeoutField_, [this] { timeoutField_->setError(QString()); });
    cardColumn->addWidget(timeoutField_);

    theme_ = new QComboBox(card);
    theme_->setObjectName(QStringLiteral("ThemeBox"));
    theme_->addItem(QStringLiteral("ダークテーマ"), QStringLiteral("dark"));
    theme_->addItem(QStringLiteral("ライトテーマ"), QStringLiteral("light"));
    theme_->setCurrentIndex(form_.theme == Theme::light ? 1 : 0);
    cardColumn->addWidget(new FormField(QStringLiteral("UIカラーテーマ"), theme_, card));
    connect(theme_, &QComboBox::activated, this, [this](int index) {
        const Theme chosen = theme_->itemData(index).toString() == QLatin1String("light") ? Theme::light : Theme::dark;
        form_.theme = chosen;
        emit immediateChange();
    });
    column->addWidget(card);

    // Log retention: saved with "設定を保存", like the timeout.
    column->addWidget(settings_parts::heading(QStringLiteral("ログの保持"), this));
    QVBoxLayout* retentionColumn = nullptr;
    QFrame* retentionCard = settings_parts::card(this, &retentionColumn);
    const auto limitField = [&](QLineEdit*& edit,
                                FormField*& field,
                                const QString& name,
                                const QString& label,
                                const QString& text,
                                QString SettingsForm::*value) {
        edit = new QLineEdit(text, retentionCard);
        edit->setObjectName(name);
        edit->setPlaceholderText(QStringLiteral("空欄または0: 無制限"));
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        field = new FormField(label, edit, retentionCard);
        connect(edit, &QLineEdit::textChanged, this, [this, value](const QString& typed) { form_.*value = typed; });
        connect(edit, &QLineEdit::textEdited, field, [field] { field->setError(QString()); });
        retentionColumn->addWidget(field);
    };
    limitField(retentionCount_,
               retentionCountField_,
               QStringLiteral("RetentionCountEdit"),
               QStringLiteral("タスクごとに保存するログの最大件数"),
               form_.retentionCountText,
               &SettingsForm::retentionCountText);
    limitField(retentionDays_,
               retentionDaysField_,
               QStringLiteral("RetentionDaysEdit"),
               QStringLiteral("ログを保存する日数"),
               form_.retentionDaysText,
               &SettingsForm::retentionDaysText);
    QLabel* retentionNote =
        plainLabel(QStringLiteral("上限を超えたログは古い順に、日数を過ぎたログは実行開始時刻で判定して削除されます。"
                                  "各タスクの最新のログは常に残ります。保存すると直ちに適用されます。"),
                   retentionCard);
    retentionNote->setWordWrap(true);
    retentionNote->setFont(app_fonts::ui(12));
    retentionNote->setProperty("role", QStringLiteral("muted"));
    retentionColumn->addWidget(retentionNote);
    column->addWidget(retentionCard);
    column->addStretch(1);

    setGitAvailable(gitAvailable);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &GeneralSettingsTab::applyTheme);
    applyTheme();
}

void GeneralSettingsTab::setGitAvailable(bool available)
{
    warning_->setVisible(!available);
}

void GeneralSettingsTab::applyTheme()
{
    const bool dark = AppTheme::instance().isDark();
    const QColor text = dark ? kAmberTextDark : kAmberTextLight;
    warning_->setStyleSheet(
        QStringLiteral("QFrame#GitWarning { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::withOpacity(kAmber, dark ? 0.14 : 0.12).name(QColor::HexArgb),
                 AppTheme::withOpacity(kAmber, 0.6).name(QColor::HexArgb)));
    warningText_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name()));
    warningIcon_->setPixmap(icons::pixmap(u"warning_amber", 24, dark ? kAmber : kAmberTextLight, devicePixelRatioF()));
}
