// The password field: hidden by default, the eye button shows and hides the text and says what
// it will do next; the secret reaches neither the screen nor assistive technology while hidden;
// the keyboard reaches the button after the field.

#include "views/components/form_field.h"
#include "views/components/icon_button.h"
#include "views/components/password_field.h"
#include "views/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"

namespace {

const QString kSecret = QStringLiteral("s3cret-パス");

} // namespace

class TestPasswordField : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;
    PasswordField* field_ = nullptr;

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    void init()
    {
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        field_ = new PasswordField;
        column->addWidget(new FormField(QStringLiteral("接続パスワード"), field_, window_.get()));
        window_->resize(400, 120);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QApplication::setActiveWindow(window_.get());
    }

    void cleanup() { window_.reset(); }

    void typedTextIsTheFieldsText()
    {
        QSignalSpy changed(field_, &PasswordField::textChanged);
        field_->setFocus();
        QCOMPARE(QApplication::focusWidget(), field_->lineEdit());
        QTest::keyClicks(field_->lineEdit(), QStringLiteral("abc"));
        QCOMPARE(field_->text(), QStringLiteral("abc"));
        QCOMPARE(changed.count(), 3);
        field_->setText(kSecret);
        QCOMPARE(field_->lineEdit()->text(), kSecret);
    }

    void eyeButtonShowsAndHides()
    {
        field_->setText(kSecret);
        IconButton* eye = field_->revealButton();
        QCOMPARE(field_->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("表示"));
        QCOMPARE(eye->accessibleName(), QStringLiteral("表示"));
        // The button sits inside the field's right end, clear of the text.
        QVERIFY(field_->lineEdit()->rect().contains(eye->geometry()));
        QVERIFY(eye->geometry().left() >= field_->lineEdit()->width() - field_->lineEdit()->textMargins().right());

        QTest::mouseClick(eye, Qt::LeftButton);
        QVERIFY(field_->isRevealed());
        QCOMPARE(field_->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QStringLiteral("非表示"));
        QCOMPARE(eye->accessibleName(), QStringLiteral("非表示"));
        QCOMPARE(eye->iconName(), QStringLiteral("visibility_off"));

        // From the keyboard: Tab from the field to the button, Space flips it back.
        field_->lineEdit()->setFocus();
        QTest::keyClick(field_->lineEdit(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), eye);
        QTest::keyClick(eye, Qt::Key_Space);
        QVERIFY(!field_->isRevealed());
        QCOMPARE(field_->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field_->text(), kSecret);
    }

    void hiddenSecretIsNotExposed()
    {
        field_->setText(kSecret);
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(field_->lineEdit());
        QCOMPARE(edit->role(), QAccessible::EditableText);
        // The label names the inner field; its value is masked while hidden.
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("接続パスワード"));
        QVERIFY(!edit->text(QAccessible::Value).contains(QStringLiteral("s3cret")));
        QCOMPARE(accessibilityProblems(window_.get()), QStringList());
        field_->setRevealed(true);
        QCOMPARE(edit->text(QAccessible::Value), kSecret);
    }
};

QTEST_MAIN(TestPasswordField)
#include "test_password_field.moc"
