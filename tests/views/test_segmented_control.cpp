// The segmented control: a value changes (and is reported) only when a different segment is
// chosen; the keyboard reaches it as one Tab stop and moves the choice with the arrows; assistive
// technology sees one radio button per segment with the chosen one checked.

#include "views/components/segmented_control.h"
#include "views/theme/app_theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "support/accessibility_audit.h"

namespace {

// The order is part of the fixture: tests address segments by position, so 0 is "unexecuted", 1
// "running", 2 "completed" and 3 "all". Adding or moving an entry means changing those indexes and
// the loops that stop at 4.
QList<SegmentedControl::Segment> statusSegments()
{
    return {{QStringLiteral("unexecuted"), QStringLiteral("未実行")},
            {QStringLiteral("running"), QStringLiteral("実行中")},
            {QStringLiteral("completed"), QStringLiteral("実行完了")},
            {QStringLiteral("all"), QStringLiteral("すべて")}};
}

// Turns a value into the position segmentButton() takes. An unknown value gives -1, so callers
// pass only values from statusSegments().
int indexOf(const QString& value)
{
    const QList<SegmentedControl::Segment> segments = statusSegments();
    for (int i = 0; i < segments.size(); ++i) {
        if (segments[i].value == value)
            return i;
    }
    return -1;
}

// Flattens the recorded valueChanged emissions into their first arguments, oldest first, so one
// comparison checks the count, the order and the values.
QStringList reported(const QSignalSpy& spy)
{
    QStringList values;
    for (const QList<QVariant>& call : spy)
        values.append(call.at(0).toString());
    return values;
}

} // namespace

class TestSegmentedControl : public QObject
{
    Q_OBJECT

private:
    // Owns the whole widget tree. The raw pointers below are its children: they die with it in
    // cleanup() and are set afresh by init().
    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    SegmentedControl* control_ = nullptr;
    QLineEdit* after_ = nullptr;

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    // Qt Test runs this before each test function and again before each data row, so no choice or
    // focus carries over.
    void init()
    {
        // The control between two fields, in reading order.
        window_ = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window_.get());
        // Qt's default Tab order follows creation order, not the layout, so the three widgets are
        // built in the sequence that keyboard() walks through.
        before_ = new QLineEdit(window_.get());
        before_->setAccessibleName(QStringLiteral("検索"));
        row->addWidget(before_);
        control_ = new SegmentedControl(statusSegments(), window_.get());
        control_->setAccessibleName(QStringLiteral("状態"));
        row->addWidget(control_);
        after_ = new QLineEdit(window_.get());
        after_->setAccessibleName(QStringLiteral("後"));
        row->addWidget(after_);
        control_->setValue(QStringLiteral("unexecuted"));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Keyboard focus needs an active window; without one QApplication::focusWidget() would not
        // report the widgets the tests expect.
        QApplication::setActiveWindow(window_.get());
    }

    void cleanup() { window_.reset(); }

    void startsWithTheFirstSegmentChosen()
    {
        // A separate control, because init() has already called setValue() on control_ and would
        // hide what the constructor chooses.
        SegmentedControl fresh(statusSegments());
        QCOMPARE(fresh.value(), QStringLiteral("unexecuted"));
        QVERIFY(fresh.segmentButton(0)->isChecked());
    }

    void reportsOnlyChanges()
    {
        QSignalSpy spy(control_, &SegmentedControl::valueChanged);
        // Three ways to change nothing: the current value again, a value no segment has, and a
        // click on the segment already chosen.
        control_->setValue(QStringLiteral("unexecuted"));
        control_->setValue(QStringLiteral("no such value"));
        QTest::mouseClick(control_->segmentButton(0), Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(control_->value(), QStringLiteral("unexecuted"));

        // A click and a setValue() call are both reported, as long as the value really changes.
        QTest::mouseClick(control_->segmentButton(2), Qt::LeftButton);
        control_->setValue(QStringLiteral("all"));
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(reported(spy), (QStringList{QStringLiteral("completed"), QStringLiteral("all")}));
        QCOMPARE(control_->value(), QStringLiteral("all"));
        // Exactly one segment is chosen.
        int checked = 0;
        for (int i = 0; i < 4; ++i)
            checked += control_->segmentButton(i)->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
    }

    void keyboard_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("keys");
        // One entry per expected report, in order; an empty list means the keys must leave the
        // choice alone.
        QTest::addColumn<QStringList>("reports");
        const QString u = QStringLiteral("unexecuted"), r = QStringLiteral("running"), c = QStringLiteral("completed"),
                      a = QStringLiteral("all");
        QTest::newRow("right") << u << QList<int>{Qt::Key_Right} << QStringList{r};
        QTest::newRow("down, down") << u << QList<int>{Qt::Key_Down, Qt::Key_Down} << QStringList{r, c};
        QTest::newRow("left wraps to the end") << u << QList<int>{Qt::Key_Left} << QStringList{a};
        QTest::newRow("right wraps to the start") << a << QList<int>{Qt::Key_Right} << QStringList{u};
        // From index 1, End jumps to 3 and Home to 0, so two reports are expected and the segments
        // between are not reported.
        QTest::newRow("end, home") << r << QList<int>{Qt::Key_End, Qt::Key_Home} << QStringList{a, u};
        QTest::newRow("space on the chosen one") << c << QList<int>{Qt::Key_Space} << QStringList{};
        QTest::newRow("letters do nothing") << c << QList<int>{Qt::Key_A} << QStringList{};
    }

    void keyboard()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, reports);
        control_->setValue(start);
        // Created after setValue(start), so that moving to the starting segment is not counted as
        // a report.
        QSignalSpy spy(control_, &SegmentedControl::valueChanged);

        // Tab from the field before lands on the chosen segment.
        before_->setFocus();
        QTest::keyClick(before_, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control_->segmentButton(indexOf(start)));

        // The focused widget is looked up again for each key, since an arrow moves the focus to
        // another button.
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        QCOMPARE(reported(spy), reports);
        // The last report is the final value: "down, down" ends on "completed", while "space on
        // the chosen one" stays at its start.
        const QString expected = reports.isEmpty() ? start : reports.last();
        QCOMPARE(control_->value(), expected);
        // The focus moved with the choice, and the group is one Tab stop: Tab leaves it.
        QCOMPARE(QApplication::focusWidget(), control_->segmentButton(indexOf(expected)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after_);
        // Going backwards must also land on the chosen segment, not simply on the one nearest
        // after_.
        QTest::keyClick(after_, Qt::Key_Backtab);
        QVERIFY(qobject_cast<QAbstractButton*>(QApplication::focusWidget())->isChecked());
    }

    void seenAsRadioButtons()
    {
        control_->setValue(QStringLiteral("completed"));
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(control_->segmentButton(i));
            QVERIFY(segment);
            QCOMPARE(segment->role(), QAccessible::RadioButton);
            QCOMPARE(segment->text(QAccessible::Name), statusSegments()[i].label);
            // The state flags are bit-fields, so the cast gives QCOMPARE two operands of type
            // bool. Index 2 is "completed", set above.
            QCOMPARE(bool(segment->state().checked), i == 2);
        }
        QCOMPARE(accessibilityProblems(window_.get()), QStringList());
    }

    void chosenSegmentIsFilled()
    {
        // The chosen segment's fill is the primary colour over the page; the others show the page.
        control_->setValue(QStringLiteral("running"));
        const QImage image = control_->grab().toImage();
        const QColor page = window_->palette().color(QPalette::Window);
        // Uses the button's geometry directly as pixel coordinates in the grabbed image of the
        // control.
        auto sample = [&](int index) {
            const QRect r = control_->segmentButton(index)->geometry();
            // Between the top edge and the text.
            return image.pixelColor(r.center().x(), r.top() + 4);
        };
        const QColor chosen = sample(1);
        // The dark theme from initTestCase() makes the page dark, so the fill has to be clearly
        // greener: with a page green of 20, at least 41 passes.
        QVERIFY2(chosen.green() > page.green() + 20, qPrintable(chosen.name()));
        QCOMPARE(sample(0), page);
        QCOMPARE(sample(3), page);
    }
};

QTEST_MAIN(TestSegmentedControl)
#include "test_segmented_control.moc"
