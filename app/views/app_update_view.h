#pragma once

#include <QWidget>

class AppUpdateProvider;
class IconBadge;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class Spinner;

// The update page: the running version and whether a newer one is offered (or that this could not
// be checked), the download's progress, the last update error, and the actions to check, to update
// and to fetch the archive by hand in the browser. A program that does not update itself (no
// update server, or installed as a package) shows the running version and why, with no action.
//
// It keeps no state of its own. Everything it shows is read from the provider, and every change
// the provider reports updates the widgets in place; only the provider's operations are called.
class AppUpdateView : public QWidget
{
    Q_OBJECT

public:
    // Orange of the "update available" icon, green of the "up to date" check mark.
    static constexpr QRgb kAvailableColor = 0xFFFF9800;
    static constexpr QRgb kUpToDateColor = 0xFF10B981;

    explicit AppUpdateView(AppUpdateProvider& updates, QWidget* parent = nullptr);

    // The parts of the page, for the tests that check what it shows.
    IconBadge* statusIcon() const { return statusIcon_; }
    QLabel* heading() const { return heading_; }
    QLabel* currentVersionLabel() const { return currentVersion_; }
    QLabel* latestVersionLabel() const { return latestVersion_; }
    // Why this program does not update itself; hidden where it does.
    QLabel* routeNoteLabel() const { return routeNote_; }
    QWidget* progressBlock() const { return progressBlock_; }
    QLabel* percentLabel() const { return percent_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QFrame* errorBox() const { return errorBox_; }
    QLabel* errorMessageLabel() const { return errorMessage_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* manualDownloadButton() const { return manualDownload_; }
    QWidget* checkingIndicator() const { return checking_; }
    Spinner* spinner() const { return spinner_; }

private:
    void refresh();
    void applyTheme();

    AppUpdateProvider& updates_;

    IconBadge* statusIcon_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* currentVersion_ = nullptr;
    QLabel* latestVersion_ = nullptr;
    QLabel* routeNote_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QFrame* errorBox_ = nullptr;
    IconBadge* errorIcon_ = nullptr;
    QLabel* errorHeading_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* manualDownload_ = nullptr;
    QWidget* checking_ = nullptr;
    Spinner* spinner_ = nullptr;
};
