// The page host and what pushed pages are made of: pushing and awaiting a page's result, pages
// pushing pages, Escape, the keyboard focus coming back, the page header (back, the window buttons
// and the drag bar it shares with the main title bar) and the chips.

#include "data/recipe_categories.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/chip.h"
#include "views/components/hover_button.h"
#include "views/components/page_header.h"
#include "views/components/page_host.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/title_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

// A page with a button that finishes it with a result, and a field to hold the focus.
class ProbePage : public Page
{
public:
    explicit ProbePage(QVariant result)
    {
        auto* column = new QVBoxLayout(this);
        field = new QLineEdit(this);
        field->setAccessibleName(QStringLiteral("field"));
        done = new QPushButton(QStringLiteral("done"), this);
        column->addWidget(field);
        column->addWidget(done);
        connect(done, &QPushButton::clicked, this, [this, result] { finish(result); });
    }

    QLineEdit* field;
    QPushButton* done;
};

// Runs a push to its end; the page is finished by `act` while the push waits.
template <typename Act> QVariant pushAndAct(PageHost& host, Page* page, Act act)
{
    QCoro::Task<QVariant> pushing = host.push(page);
    act();
    return waitForTask(std::move(pushing));
}

// Pixels of clear colour in a picture: what grey text and outline on a near-black chip cannot
// make (their saturation stays below 40 of 255).
int colourfulPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.hsvSaturation() > 60 && pixel.value() > 80)
                ++count;
        }
    return count;
}

} // namespace

class TestPageHost : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;
    PageHost* host_ = nullptr;
    QLineEdit* baseField_ = nullptr;

private slots:
    void initTestCase()
    {
        AppTheme::instance().apply(*qApp, true);
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        host_ = new PageHost;
        auto* base = new QWidget;
        auto* column = new QVBoxLayout(base);
        column->addWidget(new TitleBar(base));
        baseField_ = new QLineEdit(base);
        baseField_->setAccessibleName(QStringLiteral("base field"));
        column->addWidget(baseField_);
        column->addStretch(1);
        host_->setBase(base);
        window_->setContent(host_);
        window_->show();
        // Without a window manager (a bare X server) nothing activates a new window by itself.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
    }

    void cleanupTestCase() { delete window_; }

    void init()
    {
        QCOMPARE(host_->depth(), 0);
        baseField_->setFocus();
        QTRY_VERIFY(baseField_->hasFocus());
    }

    void pushedPageCoversTheBaseAndResumesWithItsResult()
    {
        auto* page = new ProbePage(QStringLiteral("chosen"));
        const QPointer<ProbePage> guard(page);
        const QVariant result = pushAndAct(*host_, page, [&] {
            QCOMPARE(host_->depth(), 1);
            QCOMPARE(host_->topPage(), page);
            QVERIFY(page->isVisible());
            QCOMPARE(page->geometry(), host_->rect());
            // What lies below is out of reach while the page is up.
            QVERIFY(!host_->base()->isVisible());
            QVERIFY(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page);
            QTest::mouseClick(page->done, Qt::LeftButton);
            // A second finish changes nothing.
            page->finish(QStringLiteral("later"));
        });
        QCOMPARE(result, QVariant(QStringLiteral("chosen")));
        QCOMPARE(host_->depth(), 0);
        QVERIFY(host_->base()->isVisible());
        QTRY_VERIFY(guard.isNull());
        // The focus is back where it was before the push.
        QTRY_VERIFY(baseField_->hasFocus());
    }

    void escapeFinishesTheTopPageWithoutResult()
    {
        auto* page = new ProbePage(42);
        const QPointer<ProbePage> guard(page);
        const QVariant result = pushAndAct(*host_, page, [&] {
            page->field->setFocus();
            QTRY_VERIFY(page->field->hasFocus());
            // The field does not take Escape: it reaches the page.
            QTest::keyClick(page->field, Qt::Key_Escape);
        });
        QVERIFY(!result.isValid());
        QTRY_VERIFY(guard.isNull());
        QTRY_VERIFY(baseField_->hasFocus());
    }

    void pagesPushPagesAndEachResumesWithItsOwnResult()
    {
        auto* outer = new ProbePage(QStringLiteral("outer"));
        auto* inner = new ProbePage(QStringLiteral("inner"));
        const QPointer<ProbePage> innerGuard(inner);
        QVariant innerResult;
        const QVariant outerResult = pushAndAct(*host_, outer, [&] {
            outer->field->setFocus();
            QTRY_VERIFY(outer->field->hasFocus());
            innerResult = pushAndAct(*host_, inner, [&] {
                QCOMPARE(host_->depth(), 2);
                QVERIFY(inner->isVisible());
                QVERIFY(!outer->isVisible());
                // Escape ends only the top page.
                QTest::keyClick(inner->field, Qt::Key_Escape);
            });
            QCOMPARE(host_->depth(), 1);
            QVERIFY(outer->isVisible());
            QTRY_VERIFY(innerGuard.isNull());
            // Back on the control of the page below that had it.
            QTRY_VERIFY(outer->field->hasFocus());
            QTest::mouseClick(outer->done, Qt::LeftButton);
        });
        QVERIFY(!innerResult.isValid());
        QCOMPARE(outerResult, QVariant(QStringLiteral("outer")));
        QCOMPARE(host_->depth(), 0);
    }

    void aPageDestroyedWhileOpenEndsItsPushWithoutResult()
    {
        auto* page = new ProbePage(1);
        const QVariant result = pushAndAct(*host_, page, [&] { delete page; });
        QVERIFY(!result.isValid());
        QCOMPARE(host_->depth(), 0);
        QVERIFY(host_->base()->isVisible());
    }

    void headerHasBackIconTitleAndTheWindowButtons()
    {
        PageHeader header(QStringLiteral("自動化レシピ一覧"), QStringLiteral("apps"));
        header.resize(800, header.height());
        QCOMPARE(header.height(), 40);
        QCOMPARE(header.title(), QStringLiteral("自動化レシピ一覧"));
        QCOMPARE(header.iconName(), QStringLiteral("apps"));
        QCOMPARE(header.backButton()->accessibleName(), QStringLiteral("戻る"));
        QVERIFY(header.backButton()->focusPolicy() & Qt::TabFocus);
        QCOMPARE(header.minimizeButton()->accessibleName(), QStringLiteral("最小化"));
        QCOMPARE(header.maximizeButton()->accessibleName(), QStringLiteral("最大化"));
        QCOMPARE(header.closeButton()->accessibleName(), QStringLiteral("閉じる"));
        QVERIFY(header.closeButton()->isCloseButton());

        QSignalSpy back(&header, &PageHeader::backRequested);
        QTest::mouseClick(header.backButton(), Qt::LeftButton);
        QCOMPARE(back.size(), 1);
        header.backButton()->setFocus();
        QTest::keyClick(header.backButton(), Qt::Key_Space);
        QCOMPARE(back.size(), 2);
    }

    void headerOfAPushedPageMaximisesAndRestoresTheWindow()
    {
        auto* page = new Page;
        auto* header = new PageHeader(QStringLiteral("title"), {}, page);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(header);
        column->addStretch(1);
        const QVariant result = pushAndAct(*host_, page, [&] {
            QCOMPARE(header->maximizeButton()->iconName(), QStringLiteral("crop_square"));
            // A double click on the bar (not on a button) maximises; the buttons follow the
            // window's own event.
            QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(400, 20));
            QTRY_VERIFY(WindowManager::instance().isMaximized());
            QTRY_COMPARE(header->maximizeButton()->iconName(), QStringLiteral("filter_none"));
            QCOMPARE(header->maximizeButton()->accessibleName(), QStringLiteral("元に戻す"));
            // The main title bar below follows as well: it shows the right icon when the page goes.
            const auto* titleBar = host_->base()->findChild<TitleBar*>();
            QCOMPARE(titleBar->maximizeButton()->iconName(), QStringLiteral("filter_none"));
            QTest::mouseClick(header->maximizeButton(), Qt::LeftButton);
            QTRY_VERIFY(!WindowManager::instance().isMaximized());
            QTRY_COMPARE(header->maximizeButton()->iconName(), QStringLiteral("crop_square"));
            QCOMPARE(header->maximizeButton()->accessibleName(), QStringLiteral("最大化"));
            QTest::mouseClick(header->backButton(), Qt::LeftButton);
            QVERIFY(!page->isFinished()); // the header only asks; the page decides
            page->finish();
        });
        QVERIFY(!result.isValid());
    }

    void filterChipSelectsAndShowsIt()
    {
        Chip chip(QStringLiteral("\U0001F4E6 バックアップ"));
        chip.resize(chip.sizeHint());
        QVERIFY(chip.isCheckable());
        QVERIFY(chip.focusPolicy() & Qt::TabFocus);
        // Sized for the bold label and the check mark, so selecting does not move its neighbours.
        QCOMPARE(chip.sizeHint().height(), 32);
        QVERIFY(chip.sizeHint().width() > QFontMetrics(chip.labelFont(true)).horizontalAdvance(chip.text()) + 16);

        const QColor primary = AppTheme::instance().colors().primary;
        const QPoint inside(4, chip.height() / 2);
        QVERIFY(chip.grab().toImage().pixelColor(inside) != primary);
        QVERIFY(!chip.labelFont(false).bold());

        QTest::mouseClick(&chip, Qt::LeftButton);
        QVERIFY(chip.isChecked());
        QCOMPARE(chip.grab().toImage().pixelColor(inside), primary);
        QVERIFY(chip.labelFont(true).bold());
        chip.setFocus();
        QTest::keyClick(&chip, Qt::Key_Space);
        QVERIFY(!chip.isChecked());

        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&chip);
        QCOMPARE(access->text(QAccessible::Name), chip.text());
        QVERIFY(access->state().checkable);
    }

    void tagChipIsPlainText()
    {
        QWidget parent;
        Chip* tag = Chip::tag(QStringLiteral("Docker"), &parent);
        QVERIFY(tag->isTag());
        QVERIFY(!tag->isCheckable());
        QCOMPARE(tag->focusPolicy(), Qt::NoFocus);
        QVERIFY(tag->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(tag->sizeHint().height(), 22);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(tag);
        QCOMPARE(access->role(), QAccessible::StaticText);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("Docker"));
        // Filter chips are still buttons.
        Chip filter(QStringLiteral("x"));
        QVERIFY(QAccessible::queryAccessibleInterface(&filter)->role() != QAccessible::StaticText);
    }

    void emojiInChipLabelsDrawInColour()
    {
        if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
            SKIP_OR_FAIL_WITHOUT_FIXTURE(
                QStringLiteral("the colour emoji font (fonts-noto-color-emoji) is not installed"));
        // Every category's emoji is drawn from the colour emoji face (with its variation selector
        // where it has one), not from a black-and-white face that happens to have the symbol.
        Chip probe(QStringLiteral("x"));
        for (const RecipeCategory& category : recipeCategories()) {
            QTextLayout layout(category.label, probe.labelFont(false));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns(0, 1);
            QVERIFY2(!runs.isEmpty(), qPrintable(category.label));
            QVERIFY2(runs.first().rawFont().familyName() == u"Noto Color Emoji", qPrintable(category.label));
        }

        // And what is drawn has colour: the same chip without its emoji has none.
        Chip plain(QStringLiteral("バックアップ"));
        plain.resize(plain.sizeHint());
        QCOMPARE(colourfulPixels(plain.grab().toImage()), 0);
        for (const QString& label : {QStringLiteral("\U0001F4E6 バックアップ"),
                                     QStringLiteral("\u26A1 業務自動化"),
                                     QStringLiteral("\U0001F514 リマインダー")}) {
            Chip chip(label);
            chip.resize(chip.sizeHint());
            QVERIFY2(colourfulPixels(chip.grab().toImage()) > 20, qPrintable(label));
        }
    }
};

QTEST_MAIN(TestPageHost)
#include "test_page_host.moc"
