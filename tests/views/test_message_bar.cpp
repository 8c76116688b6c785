// The window's message bar: one message at a time in the order shown, each for its time or, with
// an action, until the user answers; colours by kind; plain text; a message from a dialog that
// closes at once still shows; and the bar stays over every page of its host, also pages added
// later, at the bottom centre whatever the host's size.

#include "views/components/message_bar.h"
#include "views/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"

using namespace std::chrono_literals;

namespace {

MessageBar::Message message(const QString& text, std::chrono::milliseconds duration = 4000ms)
{
    MessageBar::Message m;
    m.text = text;
    m.duration = duration;
    return m;
}

} // namespace

class TestMessageBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;
    QWidget* host_ = nullptr;
    MessageBar* bar_ = nullptr;

    // The widget a click at the centre of the bar would reach.
    QWidget* topmostAtBar() const { return host_->childAt(bar_->geometry().center()); }

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    void init()
    {
        // A window whose content (the host) holds a page, as the main window holds its pages.
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host_ = new QWidget(window_.get());
        layout->addWidget(host_);
        auto* page = new QWidget(host_);
        page->setAutoFillBackground(true);
        page->setGeometry(0, 0, 1150, 768);
        bar_ = new MessageBar(host_);
        window_->resize(1150, 768);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() { window_.reset(); }

    void showsOneAtATimeInOrderEachForItsTime()
    {
        // The second stays long enough to be seen however busy the machine is.
        bar_->show(message(QStringLiteral("一つ目"), 30ms));
        bar_->show(message(QStringLiteral("二つ目"), 1000ms));
        bar_->showError(QStringLiteral("三つ目"));
        QVERIFY(bar_->isVisible());
        QCOMPARE(bar_->currentText(), QStringLiteral("一つ目"));
        QCOMPARE(bar_->pendingCount(), 2);

        QTRY_COMPARE(bar_->currentText(), QStringLiteral("二つ目"));
        QCOMPARE(bar_->pendingCount(), 1);
        QTRY_COMPARE(bar_->currentText(), QStringLiteral("三つ目"));
        QCOMPARE(bar_->currentKind(), MessageBar::Kind::error);

        // Closing moves on at once; with nothing left the bar goes away.
        QTest::mouseClick(bar_->closeButton(), Qt::LeftButton);
        QVERIFY(!bar_->isShowing());
        QVERIFY(!bar_->isVisible());
    }

    void messageWithAnActionWaitsForTheUser()
    {
        int taken = 0;
        MessageBar::Message exported = message(QStringLiteral("ログをエクスポートしました: /tmp/a.csv"), 1ms);
        exported.actionLabel = QStringLiteral("フォルダを開く");
        exported.action = [&taken] {
            ++taken;
        };
        bar_->show(exported);
        bar_->show(message(QStringLiteral("次"), 1ms));

        // Far past its duration it is still there: it has a button the user may be reaching for.
        QTest::qWait(100);
        QCOMPARE(bar_->currentText(), exported.text);
        QVERIFY(bar_->actionButton()->isVisible());
        QCOMPARE(bar_->actionButton()->text(), QStringLiteral("フォルダを開く"));
        QCOMPARE(accessibilityProblems(bar_), QStringList());

        QTest::mouseClick(bar_->actionButton(), Qt::LeftButton);
        QCOMPARE(taken, 1);
        QCOMPARE(bar_->currentText(), QStringLiteral("次"));
        QVERIFY(!bar_->actionButton()->isVisible());
        QTRY_VERIFY(!bar_->isShowing());
        QCOMPARE(taken, 1);
    }

    void anActionMayShowTheNextMessage()
    {
        MessageBar::Message first = message(QStringLiteral("削除しました"));
        first.actionLabel = QStringLiteral("元に戻す");
        first.action = [this] {
            bar_->show(message(QStringLiteral("元に戻しました")));
        };
        bar_->show(first);
        // From the keyboard: Tab reaches the action, Enter takes it.
        QApplication::setActiveWindow(window_.get());
        bar_->actionButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar_->actionButton(), Qt::Key_Return);
        QCOMPARE(bar_->currentText(), QStringLiteral("元に戻しました"));
        QCOMPARE(bar_->pendingCount(), 0);
    }

    void colourByKind_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        const QColor white(Qt::white);
        const QColor ink(0x1A, 0x1C, 0x1B);
        for (const bool dark : {true, false}) {
            const ColorScheme& colors = ColorScheme::forBrightness(dark);
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("info, %s", theme) << dark << MessageBar::Kind::info << QColor(0x1E6FD9) << white;
            QTest::addRow("success, %s", theme) << dark << MessageBar::Kind::success << QColor(0x047857) << white;
            // The theme's error colour: light pink in the dark theme (dark text), deep red in the
            // light one (white text).
            QTest::addRow("error, %s", theme)
                << dark << MessageBar::Kind::error << colors.error << (dark ? ink : white);
        }
    }

    void colourByKind()
    {
        QFETCH(bool, dark);
        QFETCH(MessageBar::Kind, kind);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        AppTheme::instance().apply(*qApp, dark);
        MessageBar::Message m = message(QStringLiteral("保存しました。"));
        m.kind = kind;
        bar_->show(m);

        QCOMPARE(bar_->currentBackground(), background);
        QCOMPARE(MessageBar::textColorOn(background), text);
        // What is on screen: the body left of the icon, and the label's text colour.
        const QImage image = bar_->grab().toImage();
        QCOMPARE(image.pixelColor(8, image.height() / 2), background);
        QCOMPARE(bar_->textLabel()->palette().color(QPalette::WindowText), text);
        AppTheme::instance().apply(*qApp, true);
    }

    void ownBackgroundWinsOverTheKind()
    {
        MessageBar::Message m = message(QStringLiteral("ロールバックが成功しました。"));
        m.kind = MessageBar::Kind::success;
        m.background = QColor(0x6EE7B7);
        bar_->show(m);
        QCOMPARE(bar_->currentBackground(), QColor(0x6EE7B7));
        // A light green: the text is dark.
        QCOMPARE(bar_->textLabel()->palette().color(QPalette::WindowText), QColor(0x1A, 0x1C, 0x1B));
    }

    void textIsPlain()
    {
        const QString text = QStringLiteral("実行に失敗しました: <img src=x> & <b>太字</b>");
        bar_->show(message(text));
        QCOMPARE(bar_->textLabel()->text(), text);
        QCOMPARE(bar_->textLabel()->textFormat(), Qt::PlainText);
    }

    void messageOfADialogThatClosesAtOnceStillShows()
    {
        QPointer<QDialog> dialog = new QDialog(window_.get());
        auto* save = new QPushButton(QStringLiteral("保存"), dialog);
        connect(save, &QPushButton::clicked, dialog, [this, dialog] {
            bar_->show(message(QStringLiteral("プロファイルを保存しました。")));
            dialog->accept();
            dialog->deleteLater();
        });
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());

        QCOMPARE(bar_->currentText(), QStringLiteral("プロファイルを保存しました。"));
        QVERIFY(bar_->isVisible());
        QCOMPARE(topmostAtBar()->window(), window_.get());
        QVERIFY(topmostAtBar() == bar_ || bar_->isAncestorOf(topmostAtBar()));
    }

    void staysOverPagesAddedLater()
    {
        bar_->show(message(QStringLiteral("上に")));
        // A page pushed later: added to the host, shown and raised over everything.
        auto* pushed = new QWidget(host_);
        pushed->setAutoFillBackground(true);
        pushed->setGeometry(host_->rect());
        pushed->show();
        QVERIFY(topmostAtBar() == bar_ || bar_->isAncestorOf(topmostAtBar()));
        pushed->raise();
        QVERIFY(topmostAtBar() == bar_ || bar_->isAncestorOf(topmostAtBar()));
        // And a page made with the host as parent from the start.
        auto* another = new QLabel(QStringLiteral("ページ"), host_);
        another->setGeometry(host_->rect());
        another->show();
        QVERIFY(topmostAtBar() == bar_ || bar_->isAncestorOf(topmostAtBar()));
    }

    void sitsAtTheBottomCentreWhateverTheSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1150, 768);
        QTest::newRow("minimum") << QSize(1100, 600);
        QTest::newRow("narrower than the bar") << QSize(500, 400);
    }

    void sitsAtTheBottomCentreWhateverTheSize()
    {
        QFETCH(QSize, size);
        bar_->show(message(QStringLiteral("長いメッセージ ").repeated(12)));
        window_->resize(size);
        QTRY_COMPARE(host_->size(), size);
        const QRect bar = bar_->geometry();
        QCOMPARE(bar.bottom() + 1, size.height() - MessageBar::kBottomMargin);
        QVERIFY(qAbs(bar.center().x() - size.width() / 2) <= 1);
        QVERIFY(bar.width() <= MessageBar::kMaxWidth);
        QVERIFY(bar.left() >= 0 && bar.right() < size.width());
        // The long text wraps inside the bar rather than running past its end.
        QVERIFY(bar_->textLabel()->geometry().right() < bar.width());
        QVERIFY(bar_->textLabel()->height() >= bar_->textLabel()->heightForWidth(bar_->textLabel()->width()));
    }

    void waitsWhileTheWindowIsHidden()
    {
        window_->hide();
        bar_->show(message(QStringLiteral("戻ってきたら"), 1ms));
        QTest::qWait(100);
        QCOMPARE(bar_->currentText(), QStringLiteral("戻ってきたら"));
        window_->show();
        QVERIFY(bar_->isVisible());
        QTRY_VERIFY(!bar_->isShowing());
    }
};

QTEST_MAIN(TestMessageBar)
#include "test_message_bar.moc"
