// The switch: a click, Space or Enter flips it and reports the new state once; a disabled switch
// stays put; assistive technology sees a check box with its name and state; the track shows the
// primary colour when on and the dim track when off, in both sizes and themes.

#include "views/components/toggle_switch.h"
#include "views/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"

class TestToggleSwitch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;
    ToggleSwitch* switch_ = nullptr;

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    void init()
    {
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        switch_ = new ToggleSwitch(window_.get());
        switch_->setAccessibleName(QStringLiteral("有効"));
        column->addWidget(switch_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QApplication::setActiveWindow(window_.get());
    }

    void cleanup() { window_.reset(); }

    void flips_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("Space") << QStringLiteral("space");
        QTest::newRow("Enter") << QStringLiteral("enter");
    }

    void flips()
    {
        QFETCH(QString, how);
        QSignalSpy toggled(switch_, &QAbstractButton::toggled);
        auto act = [&] {
            if (how == u"click")
                QTest::mouseClick(switch_, Qt::LeftButton);
            else
                QTest::keyClick(switch_, how == u"space" ? Qt::Key_Space : Qt::Key_Return);
        };
        switch_->setFocus();
        act();
        QVERIFY(switch_->isChecked());
        act();
        QVERIFY(!switch_->isChecked());
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);

        switch_->setEnabled(false);
        act();
        QVERIFY(!switch_->isChecked());
        QCOMPARE(toggled.count(), 2);
    }

    void seenAsANamedCheckBox()
    {
        switch_->setChecked(true);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(switch_);
        QCOMPARE(node->role(), QAccessible::CheckBox);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("有効"));
        QVERIFY(node->state().checkable);
        QVERIFY(node->state().checked);
        QCOMPARE(accessibilityProblems(window_.get()), QStringList());
        // Without its name it is an anonymous check box, and the audit says so.
        switch_->setAccessibleName(QString());
        QCOMPARE(accessibilityProblems(window_.get()).size(), 1);
    }

    void paintsItsState_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("small");
        QTest::addColumn<bool>("on");
        for (const bool dark : {true, false}) {
            for (const bool small : {false, true}) {
                for (const bool on : {false, true})
                    QTest::addRow("%s, %s, %s", dark ? "dark" : "light", small ? "small" : "normal", on ? "on" : "off")
                        << dark << small << on;
            }
        }
    }

    void paintsItsState()
    {
        QFETCH(bool, dark);
        QFETCH(bool, small);
        QFETCH(bool, on);
        AppTheme::instance().apply(*qApp, dark);
        ToggleSwitch toggle;
        toggle.setSmall(small);
        toggle.setChecked(on);
        toggle.resize(toggle.sizeHint());
        QCOMPARE(toggle.sizeHint(), small ? QSize(40, 26) : QSize(50, 30));

        const QImage image = toggle.grab().toImage();
        const int middle = image.height() / 2;
        // The track at the end away from the thumb: left when on, right when off.
        const int trackX = on ? 7 : image.width() - 7;
        QCOMPARE(image.pixelColor(trackX, middle), ToggleSwitch::trackColor(on));
        // The thumb's centre: at the right end when on, at the left when off.
        const int thumbX = on ? image.width() - image.height() / 2 : image.height() / 2;
        QCOMPARE(image.pixelColor(thumbX, middle), ToggleSwitch::thumbColor(on));
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestToggleSwitch)
#include "test_toggle_switch.moc"
