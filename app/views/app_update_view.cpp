/*
 * Shows the state of the application update and offers the actions that fit it. The constructor
 * builds the widgets once; afterwards refresh() derives texts and visibility from the provider,
 * and applyTheme() renews what depends on colours and then calls refresh(). The buttons only start
 * work on the provider or open the browser, and the page itself changes when the provider emits
 * changed. No copy of the update state is held here, so a new status needs handling in refresh()
 * alone.
 */
#include "views/app_update_view.h"

#include "platform/url_opener.h"
#include "providers/app_update_provider.h"
#include "utils/async.h"
#include "views/components/icon_badge.h"
#include "views/components/spinner.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The bar counts in tenths of a percent, so it moves more smoothly than the whole percentages of
// the label beside it.
constexpr int kBarSteps = 1000;
constexpr int kButtonIconSize = 18;

// A fraction as a whole number of `steps`, cut toward zero. The fraction is a quotient of byte
// counts, so 29 of 100 bytes arrives as 0.29, which times 100 is 28.999999999999996: the small
// allowance keeps that at 29 % without ever lifting 0.999 to 100 %.
int stepsOf(double fraction, int steps)
{
    const double scaled = std::floor(fraction * steps + 1e-9);
    // Keeps a fraction outside 0 to 1 within the bar's range: 1.2 gives the full number of steps,
    // a negative one gives 0.
    return std::clamp(static_cast<int>(scaled), 0, steps);
}

// Sets everything the action buttons share except the icon, which has a theme colour baked in and
// is therefore set by applyTheme(). The variant is a dynamic property, which style sheets can
// select on.
QPushButton* actionButton(const QString& text, const char* variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Creates the widgets from top to bottom, with the fixed texts only; whatever depends on state or
// theme is filled in by the last call. The provider is held by reference and must outlive the
// view.
AppUpdateView::AppUpdateView(AppUpdateProvider& updates, QWidget* parent)
    : QWidget(parent)
    , updates_(updates)
{
    setObjectName(QStringLiteral("AppUpdateView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(32, 28, 32, 28);
    page->setSpacing(24);

    auto* title = new QLabel(QStringLiteral("アプリケーション更新"), this);
    title->setProperty("role", QStringLiteral("pageTitle"));
    page->addWidget(title);

    // Status card: what runs and what the server offers.
    auto* card = new QFrame(this);
    card->setProperty("role", QStringLiteral("card"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(24, 24, 24, 24);
    cardRow->setSpacing(20);
    statusIcon_ = new IconBadge(56, card);
    cardRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    auto* cardText = new QVBoxLayout;
    cardText->setSpacing(6);
    heading_ = new QLabel(card);
    heading_->setFont(app_fonts::ui(18, QFont::Bold));
    cardText->addWidget(heading_);
    currentVersion_ = new QLabel(card);
    currentVersion_->setProperty("role", QStringLiteral("muted"));
    cardText->addWidget(currentVersion_);
    latestVersion_ = new QLabel(card);
    latestVersion_->setProperty("role", QStringLiteral("muted"));
    cardText->addWidget(latestVersion_);
    routeNote_ = new QLabel(card);
    routeNote_->setTextFormat(Qt::PlainText);
    routeNote_->setWordWrap(true);
    routeNote_->setProperty("role", QStringLiteral("muted"));
    cardText->addWidget(routeNote_);
    cardRow->addLayout(cardText, 1);
    page->addWidget(card);

    // Download progress.
    progressBlock_ = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progressBlock_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(10);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(QStringLiteral("アップデートをダウンロード中..."), progressBlock_));
    progressRow->addStretch(1);
    percent_ = new QLabel(progressBlock_);
    percent_->setFont(app_fonts::mono(14));
    progressRow->addWidget(percent_);
    progressColumn->addLayout(progressRow);
    progressBar_ = new QProgressBar(progressBlock_);
    progressBar_->setRange(0, kBarSteps);
    progressBar_->setTextVisible(false);
    progressColumn->addWidget(progressBar_);
    page->addWidget(progressBlock_);

    // The last update error.
    errorBox_ = new QFrame(this);
    // The style sheet in applyTheme() selects the box and its heading by these object names;
    // renaming one here without the other loses the styling.
    errorBox_->setObjectName(QStringLiteral("UpdateErrorBox"));
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(16, 16, 16, 16);
    errorRow->setSpacing(14);
    errorIcon_ = new IconBadge(36, errorBox_);
    errorRow->addWidget(errorIcon_, 0, Qt::AlignTop);
    auto* errorText = new QVBoxLayout;
    errorText->setSpacing(4);
    errorHeading_ = new QLabel(QStringLiteral("エラーが発生しました"), errorBox_);
    errorHeading_->setObjectName(QStringLiteral("UpdateErrorHeading"));
    errorHeading_->setFont(app_fonts::ui(14, QFont::DemiBold));
    errorText->addWidget(errorHeading_);
    errorMessage_ = new QLabel(errorBox_);
    errorMessage_->setWordWrap(true);
    // Lets the user select the message with the mouse and copy it.
    errorMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorText->addWidget(errorMessage_);
    errorRow->addLayout(errorText, 1);
    page->addWidget(errorBox_);

    // Actions, each shown under its own condition (refresh()).
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    download_ = actionButton(QStringLiteral("ダウンロードして更新"), "filled", this);
    connect(download_, &QPushButton::clicked, this, [this] {
        // Nothing is updated here on completion: progress, success and failure reach the page
        // through the provider's changed signal.
        startDetached(updates_.startUpdate(), QStringLiteral("アップデートのダウンロード・適用処理エラー"));
    });
    actions->addWidget(download_);
    check_ = actionButton(QStringLiteral("更新を確認"), "outlined", this);
    connect(check_, &QPushButton::clicked, this, [this] {
        startDetached(updates_.checkForUpdates(false), QStringLiteral("アップデート確認エラー"));
    });
    actions->addWidget(check_);
    checking_ = new QWidget(this);
    // As tall as the button it stands in for, so the row keeps its height while a check runs.
    checking_->setMinimumHeight(40);
    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(10);
    spinner_ = new Spinner(16, checking_);
    checkingRow->addWidget(spinner_);
    auto* checkingText = new QLabel(QStringLiteral("アップデートを確認中..."), checking_);
    checkingText->setProperty("role", QStringLiteral("muted"));
    checkingRow->addWidget(checkingText);
    actions->addWidget(checking_);
    manualDownload_ = actionButton(QStringLiteral("手動ダウンロード"), "outlined", this);
    connect(manualDownload_, &QPushButton::clicked, this, [this] {
        // The address is asked for at the time of the click, not when the button is built, so it
        // is the provider's current one.
        startDetached(url_opener::openUrl(updates_.downloadUrl()),
                      QStringLiteral("ブラウザ起動中にエラーが発生しました"));
    });
    actions->addWidget(manualDownload_);
    // Takes up the spare width, so the visible buttons stay together at the left whichever of them
    // are hidden.
    actions->addStretch(1);
    page->addLayout(actions);
    page->addStretch(1);

    // Both connections name this view as receiver, so Qt drops them when it is destroyed.
    connect(&updates_, &AppUpdateProvider::changed, this, &AppUpdateView::refresh);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &AppUpdateView::applyTheme);
    // Must come after all widgets exist, since it touches nearly all of them; it ends in
    // refresh(), so the page is complete before it is first shown.
    applyTheme();
}

// Recreates the icons and the error box's style, because both contain literal colours that do not
// follow a theme change by themselves.
void AppUpdateView::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    download_->setIcon(icons::icon(u"download", kButtonIconSize, colors.onPrimary));
    check_->setIcon(icons::icon(u"refresh", kButtonIconSize, colors.primary));
    manualDownload_->setIcon(icons::icon(u"open_in_browser", kButtonIconSize, colors.primary));
    errorIcon_->setIcon(QStringLiteral("error_outline"), colors.error);
    // The two translucent colours need the #AARRGGBB form; the plain RGB form would drop the
    // opacity and paint the box in solid error colour. The heading is opaque, so RGB is enough for
    // it.
    errorBox_->setStyleSheet(QStringLiteral("QFrame#UpdateErrorBox { background: %1; border: 1px solid %2; "
                                            "border-radius: 12px; }"
                                            "QLabel#UpdateErrorHeading { color: %3; }")
                                 .arg(AppTheme::withOpacity(colors.error, 0.10).name(QColor::HexArgb),
                                      AppTheme::withOpacity(colors.error, 0.45).name(QColor::HexArgb),
                                      colors.error.name(QColor::HexRgb)));
    // The status icon and its colour are chosen in refresh(), so without this call it would keep
    // the old theme's colour.
    refresh();
}

// Sets the page from the provider's present state without relying on what was shown before, so it
// may be called at any time and repeatedly. Every part whose visibility varies must be set on each
// path, or it would keep the value of an earlier call.
void AppUpdateView::refresh()
{
    currentVersion_->setText(QStringLiteral("現在のバージョン: v") + updates_.currentVersion());
    const AppUpdateService::Route route = updates_.route();
    const bool automatic = route == AppUpdateService::Route::automatic;
    routeNote_->setVisible(!automatic);
    if (!automatic) {
        // Nothing is checked or downloaded here, so there is nothing to act on either.
        const QColor muted = AppTheme::instance().colors().onSurfaceVariant;
        if (route == AppUpdateService::Route::packageManager) {
            statusIcon_->setIcon(QStringLiteral("inventory"), muted);
            heading_->setText(QStringLiteral("アップデートはパッケージマネージャーで行います"));
            routeNote_->setText(QStringLiteral("このTikkaroはシステムのパッケージとしてインストールされているため、"
                                               "自動では更新しません。新しいバージョンへの更新は、apt などの"
                                               "パッケージマネージャーで行ってください。"));
        } else {
            statusIcon_->setIcon(QStringLiteral("sync_disabled"), muted);
            heading_->setText(QStringLiteral("このビルドには自動アップデートがありません"));
            routeNote_->setText(QStringLiteral("アップデートサーバーが設定されていないため、"
                                               "新しいバージョンの確認は行いません。"));
        }
        // The early return skips the code that decides on these parts, so they are all hidden
        // here. A new part with a condition of its own further down belongs in this list too.
        for (QWidget* part : std::initializer_list<QWidget*>{
                 latestVersion_, progressBlock_, errorBox_, download_, check_, checking_, manualDownload_}) {
            part->setVisible(false);
        }
        return;
    }

    const UpdateStatus status = updates_.status();
    const bool available = updates_.isUpdateAvailable();

    // An available update is tested before a failed check, so a newer version that is already
    // known stays on display even if a later check fails.
    if (available) {
        statusIcon_->setIcon(QStringLiteral("update"), QColor::fromRgba(kAvailableColor));
        heading_->setText(QStringLiteral("新しいアップデートが利用可能です"));
        // The version is dereferenced without a test, so this branch relies on isUpdateAvailable()
        // being true only while the provider holds one.
        latestVersion_->setText(QStringLiteral("最新バージョン: v") + updates_.latestVersion()->latestVersionText());
    } else if (updates_.lastCheckFailed()) {
        // Nothing is known about what the server offers: claiming "latest" here would be false.
        statusIcon_->setIcon(QStringLiteral("sync_problem"), AppTheme::instance().colors().onSurfaceVariant);
        heading_->setText(QStringLiteral("最新バージョンを確認できませんでした"));
    } else {
        statusIcon_->setIcon(QStringLiteral("check_circle"), QColor::fromRgba(kUpToDateColor));
        heading_->setText(QStringLiteral("最新バージョンを使用しています"));
    }
    latestVersion_->setVisible(available);

    const bool downloading = status == UpdateStatus::downloading;
    // Outside a download the label and the bar keep their last values, which does not show because
    // their block is hidden.
    if (downloading) {
        const double progress = updates_.downloadProgress();
        // A progress of 0.4567 shows as 45% here and sets the bar to 456 of its 1000 steps.
        percent_->setText(QString::number(stepsOf(progress, 100)) + QLatin1Char('%'));
        progressBar_->setValue(stepsOf(progress, kBarSteps));
    }
    progressBlock_->setVisible(downloading);

    const std::optional<QString> error = updates_.errorMessage();
    // Both are required: a message left while the status is something else stays hidden, and an
    // error status without a message shows no empty box.
    const bool showError = status == UpdateStatus::error && error.has_value();
    if (showError) {
        errorMessage_->setText(*error);
    }
    errorBox_->setVisible(showError);

    // Error is included so that a failed update can be tried again while the new version is still
    // known. During a check or a download the button is hidden, so a second run cannot be started
    // from here.
    download_->setVisible(available && (status == UpdateStatus::idle || status == UpdateStatus::available ||
                                        status == UpdateStatus::error));
    // The check button and the spinner row replace each other: while a check runs only the row is
    // visible, during a download neither is, and in the other states only the button.
    check_->setVisible(status != UpdateStatus::checking && !downloading);
    checking_->setVisible(status == UpdateStatus::checking);
    // Offered only after an error, as the way to get the update through the browser; it does not
    // depend on whether a newer version is known.
    manualDownload_->setVisible(status == UpdateStatus::error);
}
