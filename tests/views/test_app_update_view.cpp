// The update page driven by a real update provider against an update server on 127.0.0.1: what
// it shows in every state the provider passes through, what its buttons start, and PNGs of the
// page for a person to look at.

#include "providers/app_update_provider.h"
#include "services/update/app_update_service.h"
#include "views/app_update_view.h"
#include "views/components/icon_badge.h"
#include "views/components/spinner.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scripted_http_server.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

namespace {

// The server keys its scripted answers by path, so these must be the very paths the service asks
// for under the base URL.
const QString kVersionPath = QStringLiteral("/functions/v1/get-latest-version");
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
// Built from kArchivePath, so it has to stay below it: constants in one source file are
// initialised in the order they are written.
const QString kSignaturePath = kArchivePath + QStringLiteral(".sig");
// Method and path joined by a space, the form in which the server's request list is searched when
// checks are counted.
const QString kVersionRequest = QStringLiteral("POST ") + kVersionPath;

// The page's wording, compared character for character. A changed text in the view has to be
// changed here too.
const QString kDownload = QStringLiteral("ダウンロードして更新");
const QString kCheck = QStringLiteral("更新を確認");
const QString kChecking = QStringLiteral("アップデートを確認中...");
const QString kManual = QStringLiteral("手動ダウンロード");
const QString kUpToDate = QStringLiteral("最新バージョンを使用しています");
const QString kNotChecked = QStringLiteral("最新バージョンを確認できませんでした");
const QString kAvailable = QStringLiteral("新しいアップデートが利用可能です");
// The fixture reports "1.2.1+21" as the product version; the page is expected to leave out the
// part from the plus sign on.
const QString kCurrent = QStringLiteral("現在のバージョン: v1.2.1");
const QString kFailedCheck = QStringLiteral("アップデート情報の取得に失敗しました。");
const QString kFailedUpdate =
    QStringLiteral("アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウンロードしてください。");

ScriptedHttpServer::Answer answer(int status, QByteArray body)
{
    ScriptedHttpServer::Answer a;
    a.status = status;
    // The whole body goes out as a single chunk. Answers that must arrive in steps are put
    // together in serveArchive instead.
    a.chunks = {std::move(body)};
    return a;
}

// A version text, or "500" for a server that fails.
ScriptedHttpServer::Answer versionAnswer(const QString& text)
{
    if (text == u"500") {
        return answer(500, "{}");
    }
    // The number is 30 whatever the text, so differences between the test rows come from the text
    // alone. The text goes into the JSON unescaped and must not hold quotes or backslashes. The
    // first raw literal ends just after the quote that opens the value, and the second starts with
    // the quote that closes it.
    return answer(200, R"({"latest_version_number":30,"latest_version_text":")" + text.toUtf8() + R"("})");
}

// Takes the text by value so that it lives in the coroutine's own frame; a reference could outlive
// the caller's temporary.
QCoro::Task<QString> fixedVersion(QString text)
{
    co_return text;
}

// The page inside a page stack with a second, empty page, as the main layout holds it, over a
// provider and a service of its own. The service never installs anything: every update in these
// tests fails before it could, and ending the process is replaced by nothing.
class PageFixture
{
public:
    // `adjust` changes the service's settings before the service is built.
    explicit PageFixture(const ScriptedHttpServer& server,
                         AppUpdateProvider::Options providerOptions = {},
                         const std::function<void(AppUpdateService::Options&)>& adjust = {})
    {
        // The service gets the scripted server as its base URL and keeps its temporary and
        // installation paths below root_, so nothing reaches outside the fixture's own folder.
        AppUpdateService::Options options;
        options.baseUrl = server.url();
        options.clientKey = QStringLiteral("client-key");
        options.productId = QStringLiteral("product-id");
        // Only archives signed with this fixture's key can pass the signature check. A second
        // TestSigningKey therefore serves as a wrong signer.
        options.publicKey = publisher.publicKeyBase64();
        options.temporaryDir = root_.filePath(QStringLiteral("temp"));
        options.executablePath = root_.filePath(QStringLiteral("install/tikkaro"));
        options.endProcess = [] {
        };
        // Runs after all defaults are set, so it can both override them and read them, as the
        // package route does with executablePath.
        if (adjust) {
            adjust(options);
        }
        service = std::make_unique<AppUpdateService>(options);
        // An empty std::function tests as false, so a test that brings its own reader keeps it and
        // the others get a version that is available at once.
        if (!providerOptions.readProductVersion) {
            providerOptions.readProductVersion = [] {
                return fixedVersion(QStringLiteral("1.2.1+21"));
            };
        }
        provider = std::make_unique<AppUpdateProvider>(*service, std::move(providerOptions));
        stack = std::make_unique<QStackedWidget>();
        // The stack is the parent and deletes the view, which is why the fixture holds only a
        // plain pointer to it.
        view = new AppUpdateView(*provider, stack.get());
        stack->addWidget(view);
        // The view was added first and is page 0, the current one. This empty page 1 gives a test
        // somewhere to switch to.
        stack->addWidget(new QWidget(stack.get()));
        // The page area of the main window at its first size.
        stack->resize(970, 728);
        // Without this isVisible() would be false for everything on the page, since it also
        // depends on the ancestors being shown.
        stack->show();
    }

    QString root() const { return root_.path(); }

    // The order of these members matters. They are destroyed from the bottom up, so the stack
    // takes the view with it before the provider goes, and the provider goes before the service it
    // refers to.
    TestSigningKey publisher;
    std::unique_ptr<AppUpdateService> service;
    std::unique_ptr<AppUpdateProvider> provider;
    std::unique_ptr<QStackedWidget> stack;
    AppUpdateView* view = nullptr;

private:
    QTemporaryDir root_;
};

// The entries of the action row the user can see, left to right.
QStringList visibleActions(const AppUpdateView& view)
{
    // The result follows the order of the list below, not the positions on screen. isVisibleTo()
    // looks only at the widgets up to the view, so the answer does not change when the stack
    // around the page is hidden.
    QStringList actions;
    const QList<QWidget*> row{
        view.downloadButton(), view.checkButton(), view.checkingIndicator(), view.manualDownloadButton()};
    for (QWidget* action : row) {
        if (!action->isVisibleTo(&view)) {
            continue;
        }
        if (auto* button = qobject_cast<QPushButton*>(action)) {
            actions.append(button->text());
        } else {
            // The checking indicator is not a button; its text is that of a label inside it. A
            // further entry that is not a button needs a QLabel child as well, as the pointer is
            // used without a check.
            actions.append(action->findChild<QLabel*>()->text());
        }
    }
    return actions;
}

// The version lines of the status card the user can see.
QStringList versionLines(const AppUpdateView& view)
{
    // A hidden line is left out rather than returned empty, so one entry means that only the
    // current version is on show.
    QStringList lines;
    for (QLabel* line : {view.currentVersionLabel(), view.latestVersionLabel()}) {
        if (line->isVisibleTo(&view)) {
            lines.append(line->text());
        }
    }
    return lines;
}

// True when the badge draws its icon in `color`: the glyph's inside is covered by it exactly.
bool drawsIn(IconBadge* badge, QColor color)
{
    // Brought to one known pixel format before colours are compared. Pixels on the glyph's
    // smoothed edge are blends and do not match, so the search needs just one fully covered pixel,
    // and the colour must match in every channel.
    const QImage image = badge->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color) {
                return true;
            }
        }
    }
    return false;
}

// Visible texts narrower than they need to be: a label or button that cuts its text off.
QStringList clippedTexts(const QWidget& page)
{
    QStringList clipped;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        // Labels with word wrap are left out, because they may be narrower than their hint and
        // continue on the next line. For the rest the hint is the width the text needs: a label
        // 100 pixels wide with a hint of 120 is reported.
        if (label->isVisibleTo(&page) && !label->wordWrap() && label->width() < label->sizeHint().width()) {
            clipped.append(label->text());
        }
    }
    for (QPushButton* button : page.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&page) && button->width() < button->sizeHint().width()) {
            clipped.append(button->text());
        }
    }
    return clipped;
}

} // namespace

// One server, started once, is shared by all test functions, while each test builds its own
// PageFixture and so starts with a fresh provider. A test sets the answers it depends on before it
// clicks. The theme is shared as well: dark is the resting state, and a test that changes it puts
// dark back at its end.
class TestAppUpdateView : public QObject
{
    Q_OBJECT

private:
    // Its request list is shared by the tests too, so they compare counts taken before and after a
    // step instead of expecting absolute numbers.
    ScriptedHttpServer server_;

    // Asks for the latest version through the page's own button.
    void checkThroughThePage(PageFixture& page, const QString& serverVersion)
    {
        // Set before the click, since the click starts the request.
        server_.setAnswer(kVersionPath, versionAnswer(serverVersion));
        QVERIFY(page.view->checkButton()->isVisible());
        QTest::mouseClick(page.view->checkButton(), Qt::LeftButton);
        // Waiting for the status to leave checking works only because the click sets checking
        // before it returns; otherwise the wait could end at once on the old status.
        // checkingShowsOnlyTheSpinner asserts that behaviour.
        QTRY_VERIFY(page.provider->status() != UpdateStatus::checking);
    }

    // The archive in `sizes` parts of filler bytes, the second held back until the server is
    // released (when `hold`); no signature, so the update fails once the archive is in.
    void serveArchive(const QList<int>& sizes, bool contentLength, bool hold)
    {
        ScriptedHttpServer::Answer reply;
        // One chunk for each size: {29, 71} makes an archive of 100 bytes that arrives in two
        // steps.
        for (const int size : sizes) {
            reply.chunks.append(QByteArray(size, 'x'));
        }
        reply.contentLength = contentLength;
        // The index of the chunk to hold back, counted from 0: 1 lets the first part through and
        // stops before the second, -1 holds nothing.
        reply.holdBefore = hold ? 1 : -1;
        server_.setAnswer(kArchivePath, reply);
        server_.setAnswer(kSignaturePath, answer(404, "not found"));
    }

    void verifyFailedUpdate(PageFixture& page)
    {
        // Reaching error needs the archive request to finish, so a held archive must be released
        // before this is called, or the wait runs out with the status still at downloading.
        QTRY_COMPARE(page.provider->status(), UpdateStatus::error);
        // After a failed update the same update can be started again, and the manual download
        // joins the row.
        QCOMPARE(visibleActions(*page.view), (QStringList{kDownload, kCheck, kManual}));
        QVERIFY(page.view->errorBox()->isVisible());
        QCOMPARE(page.view->errorMessageLabel()->text(), kFailedUpdate);
        QVERIFY(!page.view->progressBlock()->isVisible());
    }

    // AppTheme is a single instance for the whole application, so the change reaches every later
    // test until it is called again.
    static void applyTheme(bool dark) { AppTheme::instance().apply(*qApp, dark); }

private slots:
    void initTestCase()
    {
        // Comes before the server, the theme and the first fixture, so that all of them already
        // run in the isolated environment.
        useIsolatedTestEnvironment();
        QVERIFY(server_.start());
        applyTheme(true);
    }

    void settledStates_data()
    {
        QTest::addColumn<QStringList>("answers"); // of the checks the user asks for, in order
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("iconColor");
        QTest::addColumn<QString>("error"); // empty: no error box
        QTest::addColumn<QStringList>("actions");

        // The status colours the page is given (orange: Material orange 500).
        const QColor orange(0xFF9800);
        const QColor green(0x10B981);
        // Not a status: the theme's colour for secondary content.
        const QColor muted = AppTheme::instance().colors().onSurfaceVariant;
        const QString update = QStringLiteral("update");
        const QString check = QStringLiteral("check_circle");
        const QString unknown = QStringLiteral("sync_problem");
        const QString latest = QStringLiteral("最新バージョン: v1.3.0");
        QTest::newRow("up to date") << QStringList{QStringLiteral("1.2.1")} << kUpToDate << QStringList{kCurrent}
                                    << check << green << QString() << QStringList{kCheck};
        QTest::newRow("update available")
            << QStringList{QStringLiteral("1.3.0")} << kAvailable << QStringList{kCurrent, latest} << update << orange
            << QString() << QStringList{kDownload, kCheck};
        QTest::newRow("failed check") << QStringList{QStringLiteral("500")} << kNotChecked << QStringList{kCurrent}
                                      << unknown << muted << kFailedCheck << QStringList{kCheck, kManual};
        // An earlier good check does not outlast a failed one: the claim to be up to date is
        // withdrawn.
        QTest::newRow("failed check after the latest was found")
            << QStringList{QStringLiteral("1.2.1"), QStringLiteral("500")} << kNotChecked << QStringList{kCurrent}
            << unknown << muted << kFailedCheck << QStringList{kCheck, kManual};
        // An update already found does outlast a failed check. The heading, the icon and the
        // download button stay, and the error box and the manual download are added.
        QTest::newRow("failed check after an update was found")
            << QStringList{QStringLiteral("1.3.0"), QStringLiteral("500")} << kAvailable
            << QStringList{kCurrent, latest} << update << orange << kFailedCheck
            << QStringList{kDownload, kCheck, kManual};
        QTest::newRow("a check that works again after a failure")
            << QStringList{QStringLiteral("500"), QStringLiteral("1.2.1")} << kUpToDate << QStringList{kCurrent}
            << check << green << QString() << QStringList{kCheck};
        // The second answer takes back the 1.3.0 offered before. Its spaces also show that blanks
        // around the version are ignored, as " 1.2.1 " counts as the installed 1.2.1.
        QTest::newRow("update withdrawn")
            << QStringList{QStringLiteral("1.3.0"), QStringLiteral(" 1.2.1 ")} << kUpToDate << QStringList{kCurrent}
            << check << green << QString() << QStringList{kCheck};
    }

    void settledStates()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, heading);
        QFETCH(QStringList, lines);
        QFETCH(QString, icon);
        QFETCH(QColor, iconColor);
        QFETCH(QString, error);
        QFETCH(QStringList, actions);
        PageFixture page(server_);
        // The version comes from a coroutine and may arrive after the fixture is built, so each
        // check starts only once the page shows it.
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        // The checks run one after the other on the same page; only the state after the last one
        // is compared.
        for (const QString& serverVersion : answers) {
            checkThroughThePage(page, serverVersion);
        }

        QCOMPARE(page.view->heading()->text(), heading);
        QCOMPARE(versionLines(*page.view), lines);
        QCOMPARE(page.view->statusIcon()->iconName(), icon);
        QVERIFY(drawsIn(page.view->statusIcon(), iconColor));
        // Covers both directions: the box must be there when the row names an error and absent
        // when it does not.
        QCOMPARE(page.view->errorBox()->isVisible(), !error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(page.view->errorMessageLabel()->text(), error);
        }
        QVERIFY(!page.view->progressBlock()->isVisible());
        QCOMPARE(visibleActions(*page.view), actions);
        QVERIFY(!page.view->spinner()->isSpinning());
    }

    void versionNotYetReadEndsWithTheV()
    {
        AppUpdateProvider::Options options;
        // Read a moment later, as a version resource is.
        options.readProductVersion = []() -> QCoro::Task<QString> {
            // The timer lives in the coroutine's frame. Awaiting it suspends the read until it
            // fires, which takes a running event loop.
            QTimer later;
            later.setSingleShot(true);
            later.start(20ms);
            co_await later;
            co_return QStringLiteral("1.2.1");
        };
        PageFixture page(server_, options);

        // Compared without waiting, because the state before the timer fires is the one under
        // test.
        QCOMPARE(page.view->currentVersionLabel()->text(), QStringLiteral("現在のバージョン: v"));
        // Before any check has been made the page already says it is up to date; only a failed
        // check takes that back.
        QCOMPARE(page.view->heading()->text(), kUpToDate);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
    }

    void failedSilentCheckClaimsNothingUntilACheckWorks()
    {
        // The check the program makes by itself (at start-up, then daily) fails quietly: no error
        // box, but no claim to be up to date either.
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("500")));
        // The argument true makes this the silent kind of check. The wait returns once it has
        // finished, so the results can be compared directly.
        waitForTask(page.provider->checkForUpdates(true));

        QCOMPARE(page.provider->status(), UpdateStatus::idle);
        QCOMPARE(page.view->heading()->text(), kNotChecked);
        QVERIFY(!page.view->errorBox()->isVisible());
        // The manual download is missing here, whereas a failed check that the user asked for does
        // offer it.
        QCOMPARE(visibleActions(*page.view), QStringList{kCheck});

        checkThroughThePage(page, QStringLiteral("1.2.1"));
        QCOMPARE(page.view->heading()->text(), kUpToDate);
        QVERIFY(drawsIn(page.view->statusIcon(), QColor(0x10B981)));
    }

    void checkingShowsOnlyTheSpinner()
    {
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        // An update is found first, so that the download button is on show and its disappearance
        // during the next check can be seen.
        checkThroughThePage(page, QStringLiteral("1.3.0"));
        QCOMPARE(visibleActions(*page.view), (QStringList{kDownload, kCheck}));
        ScriptedHttpServer::Answer slow = versionAnswer(QStringLiteral("1.3.0"));
        // Keeps the request open for half a second. Everything up to the wait for available has to
        // run within that time.
        slow.headDelay = 500ms;
        server_.setAnswer(kVersionPath, slow);

        QTest::mouseClick(page.view->checkButton(), Qt::LeftButton);

        // Compared without a wait: the click itself must have changed the status.
        QCOMPARE(page.provider->status(), UpdateStatus::checking);
        QCOMPARE(visibleActions(*page.view), QStringList{kChecking});
        QVERIFY(page.view->spinner()->isVisible());
        QVERIFY(page.view->spinner()->isSpinning());
        // Away from the page, or with the window in the tray, nothing animates.
        page.stack->setCurrentIndex(1);
        QVERIFY(!page.view->spinner()->isSpinning());
        // The check is still running, so coming back to the page has to start the animation again.
        page.stack->setCurrentIndex(0);
        QVERIFY(page.view->spinner()->isSpinning());
        // The other way to go out of sight: the page stays the current one, but the stack around
        // it is hidden.
        page.stack->hide();
        QVERIFY(!page.view->spinner()->isSpinning());
        page.stack->show();
        QVERIFY(page.view->spinner()->isSpinning());

        QTRY_COMPARE(page.provider->status(), UpdateStatus::available);
        QCOMPARE(visibleActions(*page.view), (QStringList{kDownload, kCheck}));
        QVERIFY(!page.view->spinner()->isSpinning());
    }

    void downloadProgress_data()
    {
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<QStringList>("shown"); // "{percent text} {bar value of 1000}" at each change

        // The bar runs to 1000, so 29 of 100 bytes is 290. In doubles 0.29 * 100 comes out just
        // below 29, so cutting off that product would show 28%.
        QTest::newRow("29 of 100 bytes") << QList<int>{29, 71} << true
                                         << QStringList{QStringLiteral("0% 0"),
                                                        QStringLiteral("29% 290"),
                                                        QStringLiteral("100% 1000")};
        // The percentage is rounded down: 99.9 shows as 99% while the bar already stands at 999,
        // and 100% appears only with the last byte.
        QTest::newRow("999 of 1000 bytes is not yet 100%")
            << QList<int>{999, 1} << true
            << QStringList{QStringLiteral("0% 0"), QStringLiteral("99% 999"), QStringLiteral("100% 1000")};
        // With no total there is nothing to measure against, so the page stays at 0% and a single
        // change is expected for the whole download.
        QTest::newRow("without content length") << QList<int>{500, 500} << false << QStringList{QStringLiteral("0% 0")};
    }

    void downloadProgress()
    {
        QFETCH(QList<int>, parts);
        QFETCH(bool, contentLength);
        QFETCH(QStringList, shown);
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        checkThroughThePage(page, QStringLiteral("1.3.0"));
        // With a length, the rest waits until the page has shown the first part.
        serveArchive(parts, contentLength, contentLength);
        // Registered after the page: it sees the page as it is drawn after every change.
        QStringList progress;
        QStringList actions;
        bool errorShown = false;
        // Slots run in the order they were connected, so the page has already redrawn itself when
        // this one reads it. The view as context object ends the connection when the view is
        // destroyed.
        QObject::connect(page.provider.get(), &AppUpdateProvider::changed, page.view, [&] {
            // Changes in the later states are left out, so the list holds the download's steps
            // alone.
            if (page.provider->status() != UpdateStatus::downloading) {
                return;
            }
            QVERIFY(page.view->progressBlock()->isVisible());
            progress.append(page.view->percentLabel()->text() + QLatin1Char(' ') +
                            QString::number(page.view->progressBar()->value()));
            // Collects over all changes. The list must still be empty at the end, meaning no
            // action was on show at any step of the download.
            actions += visibleActions(*page.view);
            errorShown = errorShown || page.view->errorBox()->isVisible();
        });

        QTest::mouseClick(page.view->downloadButton(), Qt::LeftButton);
        if (contentLength) {
            // The two entries are the start and the first part, for example "0% 0" and "29% 290".
            // Releasing the rest earlier could let both parts arrive together and lose the middle
            // step.
            QTRY_COMPARE(progress.size(), 2);
            server_.release();
        }
        // No signature follows the archive: the update fails and can be tried again.
        verifyFailedUpdate(page);

        // Compared only after the update has ended, when no further step can be added.
        QCOMPARE(progress, shown);
        QCOMPARE(actions, QStringList());
        QVERIFY(!errorShown);
        // The figures in the monospaced face, which the program carries with it.
        QCOMPARE(QFontInfo(page.view->percentLabel()->font()).family(), QStringLiteral("JetBrains Mono"));
    }

    void applyingOffersOnlyACheckThatDoesNothing()
    {
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        checkThroughThePage(page, QStringLiteral("1.3.0"));
        // Signed by a stranger: refused while it is being applied.
        const QByteArray archive = makeZip({ZipEntry::file(QStringLiteral("tikkaro"), "#!/bin/sh\n", 0755)});
        TestSigningKey stranger;
        server_.setAnswer(kArchivePath, answer(200, archive));
        server_.setAnswer(kSignaturePath, answer(200, stranger.sign(archive)));

        bool seen = false;
        QStringList actions;
        // This and afterClick start with values the checks at the end reject, so a handler that
        // never ran cannot pass for a good result.
        bool progressShown = true;
        qsizetype checksBefore = 0;
        qsizetype checksAfter = 0;
        UpdateStatus afterClick = UpdateStatus::idle;
        // Registered after the page: it sees the page as it is drawn in this state.
        QObject::connect(page.provider.get(), &AppUpdateProvider::changed, page.view, [&] {
            // Only the first change to applying is looked at. The flag is set before the click
            // below, so a change raised by that click returns here instead of clicking again.
            if (seen || page.provider->status() != UpdateStatus::applying) {
                return;
            }
            seen = true;
            actions = visibleActions(*page.view);
            progressShown = page.view->progressBlock()->isVisible();
            checksBefore = server_.requests().count(kVersionRequest);
            QTest::mouseClick(page.view->checkButton(), Qt::LeftButton);
            // If the click had started a check, the status would read checking at this point.
            afterClick = page.provider->status();
            checksAfter = server_.requests().count(kVersionRequest);
        });

        QTest::mouseClick(page.view->downloadButton(), Qt::LeftButton);
        verifyFailedUpdate(page);

        QVERIFY(seen);
        QCOMPARE(actions, QStringList{kCheck});
        QVERIFY(!progressShown);
        QCOMPARE(afterClick, UpdateStatus::applying);
        QCOMPARE(checksAfter, checksBefore);
    }

    void manualDownloadOpensTheArchiveAddress()
    {
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("opened"));
        const QByteArray handler = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n";
        QVERIFY(writeTestFile(bin.filePath(QStringLiteral("xdg-open")), handler, 0755));
        const QByteArray path = qgetenv("PATH");
        // Put in front of the old value, so this xdg-open is found first while the other programs
        // stay reachable.
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        // The manual download button is shown only after a failure, so a failed check comes first.
        checkThroughThePage(page, QStringLiteral("500"));
        // Created after the failed check, so that just the output of opening the address is
        // captured.
        DiagnosticsCapture diagnostics;

        QTest::mouseClick(page.view->manualDownloadButton(), Qt::LeftButton);

        // Waits for content, not for the file: the shell creates it empty before printf writes to
        // it.
        QTRY_VERIFY(QFileInfo(record).size() > 0);
        qputenv("PATH", path);
        QCOMPARE(readTestFile(record), server_.url(kArchivePath).toUtf8() + '\n');
        QCOMPARE(diagnostics.err(), QStringList());
    }

    // Without an update server, or installed as a package, the page says why this program does
    // not update itself and offers nothing to press; the server is never asked (the page's own
    // check button is gone, and the check the start-up makes is answered without it).
    void programsThatDoNotUpdateThemselves_data()
    {
        QTest::addColumn<QString>("route"); // no_server | package
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("note");
        const QString noServerHeading = QStringLiteral("このビルドには自動アップデートがありません");
        const QString noServerNote =
            QStringLiteral("アップデートサーバーが設定されていないため、新しいバージョンの確認は行いません。");
        const QString packageHeading = QStringLiteral("アップデートはパッケージマネージャーで行います");
        const QString packageNote =
            QStringLiteral("このTikkaroはシステムのパッケージとしてインストールされているため、自動では更新しません。"
                           "新しいバージョンへの更新は、apt などのパッケージマネージャーで行ってください。");
        // Two routes in two themes make four rows.
        for (const bool dark : {true, false}) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("no server, %s", theme)
                << "no_server" << dark << "sync_disabled" << noServerHeading << noServerNote;
            QTest::addRow("package, %s", theme) << "package" << dark << "inventory" << packageHeading << packageNote;
        }
    }

    void programsThatDoNotUpdateThemselves()
    {
        QFETCH(QString, route);
        QFETCH(bool, dark);
        QFETCH(QString, icon);
        QFETCH(QString, heading);
        QFETCH(QString, note);
        applyTheme(dark);
        // Taken before the page is built, so a request made while it starts up would be noticed
        // too.
        const qsizetype requestsBefore = server_.requests().size();
        PageFixture page(server_, {}, [&route](AppUpdateService::Options& options) {
            if (route == u"no_server") {
                // Names under .invalid are reserved and never resolve. The service treats this
                // address as having no update server, as the expected heading shows.
                options.baseUrl = QStringLiteral("https://updates.tikkaro.invalid");
            } else {
                // The service's installation, marked as the install rules mark a package's.
                const QString folder = QFileInfo(options.executablePath).absolutePath();
                QVERIFY(writeTestFile(options.executablePath, "#!/bin/sh\n", 0755));
                QVERIFY(writeTestFile(folder + QStringLiteral("/data/package-managed"), "managed\n"));
            }
        });
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        DiagnosticsCapture diagnostics;
        waitForTask(page.provider->checkForUpdates(true));

        QCOMPARE(page.view->heading()->text(), heading);
        QCOMPARE(page.view->statusIcon()->iconName(), icon);
        QVERIFY(drawsIn(page.view->statusIcon(), AppTheme::instance().colors().onSurfaceVariant));
        QVERIFY(page.view->routeNoteLabel()->isVisible());
        QCOMPARE(page.view->routeNoteLabel()->text(), note);
        QCOMPARE(versionLines(*page.view), QStringList{kCurrent});
        QCOMPARE(visibleActions(*page.view), QStringList());
        QVERIFY(!page.view->errorBox()->isVisible());
        QVERIFY(!page.view->progressBlock()->isVisible());
        QCOMPARE(server_.requests().size(), requestsBefore);
        QCOMPARE(diagnostics.err(), QStringList());

        // Retried because the layout follows the new texts only once the event loop runs. The
        // picture is taken after it has settled.
        QTRY_COMPARE(clippedTexts(*page.view), QStringList());
        const QImage image = page.stack->grab().toImage();
        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        // Dark pictures carry no suffix: the package route gives app_update_package.png and
        // app_update_package_light.png.
        const QString name = QStringLiteral("app_update_%1%2.png").arg(route, dark ? QString() : QStringLiteral("_light"));
        QVERIFY(image.save(QDir(folder).filePath(name)));
        applyTheme(true);
    }

    void grabs_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("dark");
        // Six states in two themes make twelve rows.
        for (const char* state : {"idle", "available", "checking", "downloading", "error", "failed_check"}) {
            QTest::addRow("%s, dark", state) << QString::fromLatin1(state) << true;
            QTest::addRow("%s, light", state) << QString::fromLatin1(state) << false;
        }
    }

    void grabs()
    {
        QFETCH(QString, state);
        QFETCH(bool, dark);
        applyTheme(dark);
        PageFixture page(server_);
        QTRY_COMPARE(page.view->currentVersionLabel()->text(), kCurrent);
        // Brings the page to its starting point. Downloading, checking and error all begin from an
        // update that was found; the first and the last need the download button that comes with
        // it.
        checkThroughThePage(page,
                            state == u"idle"           ? QStringLiteral("1.2.1")
                            : state == u"failed_check" ? QStringLiteral("500")
                                                       : QStringLiteral("1.3.0"));
        if (state == u"downloading") {
            // The second part is held back, so the page stands still at 29% while the picture is
            // taken.
            serveArchive({29, 71}, true, true);
            QTest::mouseClick(page.view->downloadButton(), Qt::LeftButton);
            QTRY_COMPARE(page.view->percentLabel()->text(), QStringLiteral("29%"));
        } else if (state == u"checking") {
            ScriptedHttpServer::Answer slow = versionAnswer(QStringLiteral("1.3.0"));
            // The picture has to be taken within this delay, before the answer ends the check.
            slow.headDelay = 300ms;
            server_.setAnswer(kVersionPath, slow);
            QTest::mouseClick(page.view->checkButton(), Qt::LeftButton);
        } else if (state == u"error") {
            // The archive itself is missing, so the update fails without any signature being
            // needed.
            server_.setAnswer(kArchivePath, answer(404, "not found"));
            QTest::mouseClick(page.view->downloadButton(), Qt::LeftButton);
            QTRY_COMPARE(page.provider->status(), UpdateStatus::error);
        }

        // Once the page has laid itself out for the texts it just got.
        QTRY_COMPARE(clippedTexts(*page.view), QStringList());
        const QImage image = page.stack->grab().toImage();
        // A pixel close to the bottom right corner, where the page is bare. It shows that the
        // chosen theme's background fills the area to its edge.
        QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), AppTheme::instance().colors().surface);
        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        const QString name =
            QStringLiteral("app_update_%1%2.png").arg(state, dark ? QString() : QStringLiteral("_light"));
        QVERIFY(image.save(QDir(folder).filePath(name)));

        if (state == u"downloading") {
            // Lets the held download run to its end before the page is destroyed, so that neither
            // a hold nor a running request is carried into the next row.
            server_.release();
            verifyFailedUpdate(page);
        } else if (state == u"checking") {
            // Waits for the slow answer for the same reason.
            QTRY_COMPARE(page.provider->status(), UpdateStatus::available);
        }
        applyTheme(true);
    }
};

// Creates the QApplication that the widgets and applyTheme need, then runs the private slots. The
// moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestAppUpdateView)
#include "test_app_update_view.moc"
