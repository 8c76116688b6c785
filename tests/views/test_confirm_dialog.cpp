// The confirmation dialog: only its action's button answers yes; Escape, the window's close
// button, Enter on a destructive question and the parent going away all answer no. The action's
// button is red for a destructive action, the texts are plain, and the dialog names all it shows.

#include "views/components/confirm_dialog.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "support/accessibility_audit.h"
#include "support/wait_for_task.h"

namespace {

// Each test drives a real dialog on a freshly shown parent window. The question tests start a
// coroutine task, find the dialog among the parent's children, act on it, and only then wait for
// the task's result. The appearance tests construct the dialog directly and inspect its widgets.
// Way names the user's gesture, so one test body can run once per table row. The parent is rebuilt
// for every row, while the theme belongs to the whole application and carries over.
enum class Way
{
    confirm,
    cancel,
    escape,
    closeWindow,
    enter
};

} // namespace

// Lets addColumn and QFETCH carry a Way through Qt's metatype system. The macro specializes a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Way)

class TestConfirmDialog : public QObject
{
    Q_OBJECT

private:
    // Owns the window that the dialogs are children of. A dialog built on the stack must be
    // destroyed before this is reset, or the parent would delete it too; leaving the test function
    // before cleanup() runs ensures that.
    std::unique_ptr<QWidget> parent_;

    // Gives null when the parent has no dialog, so the same lookup proves both that one opened and
    // that it has gone. It needs a live parent_.
    ConfirmDialog* openDialog() const { return parent_->findChild<ConfirmDialog*>(); }

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    // Runs before every row, not just every test function. A failed check here makes QTest skip
    // that row's body.
    void init()
    {
        parent_ = std::make_unique<QWidget>();
        parent_->resize(800, 600);
        parent_->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent_.get()));
    }

    void cleanup() { parent_.reset(); }

    void answers_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("yes");
        QTest::newRow("the action") << Way::confirm << true << true;
        QTest::newRow("キャンセル") << Way::cancel << true << false;
        QTest::newRow("Escape") << Way::escape << true << false;
        QTest::newRow("the window's close button") << Way::closeWindow << true << false;
        // A stray Enter must not delete anything; on a harmless question it answers yes.
        QTest::newRow("Enter, destructive") << Way::enter << true << false;
        QTest::newRow("Enter, not destructive") << Way::enter << false << true;
        // Paired with the row above: with destructive false, Enter gives yes but Escape still
        // gives no, so the harmless default does not extend to dismissal.
        QTest::newRow("Escape, not destructive") << Way::escape << false << false;
    }

    void answers()
    {
        QFETCH(Way, way);
        QFETCH(bool, destructive);
        QFETCH(bool, yes);
        // The task is kept rather than awaited at once, because the test itself must press
        // something first. The lookup that follows runs no event loop, so ask() has to create the
        // dialog before it first suspends.
        QCoro::Task<bool> answer = ConfirmDialog::ask(parent_.get(),
                                                      QStringLiteral("タスクの削除確認"),
                                                      QStringLiteral("削除しますか？"),
                                                      QStringLiteral("削除"),
                                                      destructive);
        ConfirmDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        switch (way) {
        case Way::confirm:
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            break;
        case Way::cancel:
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            break;
        case Way::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Way::closeWindow:
            QVERIFY(dialog->close());
            break;
        case Way::enter:
            // The key goes to whichever widget has focus, as a real key press would, so the
            // outcome depends on the button the dialog prepares for Enter. The dialog itself
            // receives it when nothing has focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
            break;
        }
        // The task is move-only, so it is handed over to the wait, which yields the answer.
        QCOMPARE(waitForTask(std::move(answer)), yes);
        // The dialog is gone once it has answered.
        QTRY_VERIFY(!openDialog());
    }

    void parentGoingAwayAnswersNo()
    {
        QCoro::Task<bool> answer = ConfirmDialog::ask(parent_.get(),
                                                      QStringLiteral("ログのクリア確認"),
                                                      QStringLiteral("削除しますか？"),
                                                      QStringLiteral("クリア"));
        QVERIFY(openDialog());
        // Deletes the dialog as a child while ask() is still suspended. The task must then finish
        // with false, without touching the deleted dialog or waiting for a press that cannot come.
        parent_.reset();
        QCOMPARE(waitForTask(std::move(answer)), false);
    }

    // A notice has only its one button, which Enter and Escape reach as well; every way out ends
    // the wait.
    void noticeHasOneButton_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("its button") << Way::confirm;
        QTest::newRow("Enter") << Way::enter;
        QTest::newRow("Escape") << Way::escape;
    }

    void noticeHasOneButton()
    {
        QFETCH(Way, way);
        // The task carries no value, so the test can check only that it completes and that the
        // dialog disappears.
        QCoro::Task<> closed = ConfirmDialog::tell(
            parent_.get(), QStringLiteral("保存エラー"), QStringLiteral("保存できません。"), QStringLiteral("OK"));
        ConfirmDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The cancel button still exists in a notice; isHidden() checks that it was hidden itself,
        // not merely that it is off screen.
        QVERIFY(dialog->cancelButton()->isHidden());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("OK"));
        QVERIFY(accessibilityProblems(dialog).isEmpty());
        if (way == Way::confirm) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                            way == Way::enter ? Qt::Key_Return : Qt::Key_Escape);
        }
        waitForTask(std::move(closed));
        QTRY_VERIFY(!openDialog());
    }

    void destructiveActionIsRed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("destructive");
        QTest::newRow("dark, destructive") << true << true;
        QTest::newRow("light, destructive") << false << true;
        QTest::newRow("dark, harmless") << true << false;
        QTest::newRow("light, harmless") << false << false;
    }

    void destructiveActionIsRed()
    {
        QFETCH(bool, dark);
        QFETCH(bool, destructive);
        // Applied before the dialog is built and before the expected colour is read, so both come
        // from the same theme.
        AppTheme::instance().apply(*qApp, dark);
        ConfirmDialog dialog(parent_.get(),
                             QStringLiteral("バージョンのロールバック確認"),
                             QStringLiteral("ロールバックしますか？"),
                             QStringLiteral("ロールバック実行"),
                             destructive);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The fill at the button's left end, inside its rounded corner's reach, avoiding the text.
        QPushButton* confirm = dialog.confirmButton();
        const QImage image = confirm->grab().toImage();
        const QColor fill = image.pixelColor(image.width() / 2, 3);
        // The destructive colour is one constant for both themes, whereas the harmless one follows
        // the theme: "light, harmless" expects the light theme's primary, "light, destructive" the
        // same red as in dark.
        const QColor expected =
            destructive ? QColor::fromRgba(ConfirmDialog::kDestructiveColor) : AppTheme::instance().colors().primary;
        QCOMPARE(fill, expected);
        QCOMPARE(dialog.isDestructive(), destructive);
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("キャンセル"));
        QCOMPARE(confirm->text(), QStringLiteral("ロールバック実行"));
        // Returns to the dark theme that initTestCase() set, since that runs only once and later
        // tests share the application.
        AppTheme::instance().apply(*qApp, true);
    }

    void textsArePlainAndEverythingIsNamed()
    {
        // Contains tags, an ampersand and a line break, which would look different if the label
        // took the string for rich text.
        const QString text =
            QStringLiteral("タスク「<b>危険</b> & <img src=x>」を完全に削除しますか？\nこの操作は取り消せません。");
        ConfirmDialog dialog(parent_.get(), QStringLiteral("タスクの削除確認"), text, QStringLiteral("削除"), true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("タスクの削除確認"));
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("タスクの削除確認"));
        QCOMPARE(dialog.textLabel()->text(), text);
        // Comparing text() is not enough, as a label returns its source string even when it
        // renders it as markup; the format settles how it is shown.
        QCOMPARE(dialog.textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.titleLabel()->textFormat(), Qt::PlainText);
        // The whole text fits: the label is as tall as its wrapped lines need.
        QVERIFY(dialog.textLabel()->height() >= dialog.textLabel()->heightForWidth(dialog.textLabel()->width()));
        QCOMPARE(accessibilityProblems(&dialog), QStringList());
    }
};

// Creates a full QApplication, which widgets, focus and the theme need.
QTEST_MAIN(TestConfirmDialog)
#include "test_confirm_dialog.moc"
