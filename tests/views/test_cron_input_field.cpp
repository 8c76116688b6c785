// The cron field: which mode an expression opens in, what it reports, and what taps, keys and typing
// turn it into. Whatever it reports as valid is a schedule the scheduler reads and fires.

#include "utils/simple_cron_config.h"
#include "views/components/clock.h"
#include "views/components/segmented_control.h"
#include "views/edit/cron_input_field.h"
#include "views/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

#include "support/accessibility_audit.h"

namespace {

// Tuesday 15 December 2026, 13:07: today's weekday is 2, day 15, month 12.
QDateTime fixedNow()
{
    // With 42 seconds on the clock, now lies inside a minute, so the previews must round up to a
    // real run: a twenty-second step starts at 13:08:00, a quarter-hour step at 13:15.
    return QDateTime(QDate(2026, 12, 15), QTime(13, 7, 42));
}

// One call of the field's change callback, kept by value, so that checkReports() can judge the
// states passed on the way as well as the last one.
struct Report
{
    QString expression;
    bool valid = false;
};

// Rows compare these texts exactly, because the text also tells which path ran last: parsedOk
// after reading an expression at opening, simpleOk after a change through the simple controls,
// typedOk for the text of the advanced mode.
const QString parsedOk = QStringLiteral("有効な設定です。");
const QString simpleOk = QStringLiteral("有効なシンプル設定です。");
const QString typedOk = QStringLiteral("有効なCron式です。");
const QString typedEmpty = QStringLiteral("Cron式を入力してください。");
// Two kinds of refusal are kept apart: "0 9 * *" or a step of 0 is a wrong format, while "0 0 30 2
// *" is well formed but matches no date.
const QString typedBad = QStringLiteral("無効な形式です（分 時 日 月 曜の5フィールド）");
const QString typedNever = QStringLiteral("この式に一致する日時がありません。");

// Moves a drop-down to the item holding `value` with the arrow keys, as a keyboard user does.
void chooseByKeys(QComboBox* box, const QVariant& value)
{
    // findData() gives -1 for an unknown value. The check must come before the loops: with a
    // target of -1 the second one would press Up for ever, since the index stops at 0.
    const int target = box->findData(value);
    QVERIFY2(target >= 0, qPrintable(value.toString()));
    box->setFocus();
    // At most one of the two loops does anything. The box passes through the items in between, so
    // whatever the field reports on the way lands in reports_ and is checked too.
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

void retype(QLineEdit* edit, const QString& text)
{
    // The typing replaces the selection, as over a selected field: no empty text in between.
    edit->setFocus();
    // keyClicks() sends one character at a time, so typing "15" over the selection goes through
    // "1", and a long expression goes through its unfinished beginnings.
    edit->selectAll();
    // keyClicks() with an empty text would send nothing at all; Backspace deletes the selection
    // and so really clears the field.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// The reverse of SimpleCronConfig::weekdayName(), found by trying 1 to 7: "月" gives 1, "火" gives
// 2, "日" gives 7. A name that matches none gives 0, which is no weekday, so rows must use exactly
// the names that function returns.
int weekdayNumber(const QString& name)
{
    for (int weekday = 1; weekday <= 7; ++weekday) {
        if (SimpleCronConfig::weekdayName(weekday) == name)
            return weekday;
    }
    return 0;
}

// A radio button or a check box answers a click on its mark or its text, not on the empty width
// its layout gives it.
void clickMark(QAbstractButton* button)
{
    // Without a position mouseClick() aims at the middle of the widget, which in a wide row lies
    // to the right of the text. Eight pixels from the left edge at half height hits the mark.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// One step of a sequence: "verb:argument".
void perform(CronInputField& field, const QString& step)
{
    // Only the first colon separates: the argument is everything after it, spaces included.
    // "type:" gives an empty argument, which retype() takes as clearing, and a verb without a
    // colon such as "byDay" gives one that is not used.
    const QString verb = step.section(u':', 0, 0);
    const QString arg = step.section(u':', 1);
    if (verb == u"freq") {
        chooseByKeys(field.frequencyBox(), arg);
    } else if (verb == u"hour") {
        // Hour and minute are looked up as numbers, while the frequency above is looked up as a
        // string, so the argument is converted first.
        chooseByKeys(field.hourBox(), arg.toInt());
    } else if (verb == u"minute") {
        chooseByKeys(field.minuteBox(), arg.toInt());
    } else if (verb == u"tapDay") {
        QTest::mouseClick(field.weekdayButton(weekdayNumber(arg)), Qt::LeftButton);
    } else if (verb == u"spaceDay") {
        // Space goes to the button that has the focus. The step should do the same as tapDay, only
        // by keyboard.
        field.weekdayButton(weekdayNumber(arg))->setFocus();
        QTest::keyClick(field.weekdayButton(weekdayNumber(arg)), Qt::Key_Space);
    } else if (verb == u"tapDate") {
        QTest::mouseClick(field.monthDayButton(arg.toInt()), Qt::LeftButton);
    } else if (verb == u"tapMonth") {
        QTest::mouseClick(field.monthButton(arg.toInt()), Qt::LeftButton);
    } else if (verb == u"byWeekday") {
        clickMark(field.monthlyByWeekdayRadio());
    } else if (verb == u"byDay") {
        clickMark(field.monthlyByDayRadio());
    } else if (verb == u"monthlyWeek") {
        // The week is a number: 2 ends up as days 8-14 of the month, and 5 as days 25-31, the last
        // week.
        chooseByKeys(field.monthlyWeekBox(), arg.toInt());
    } else if (verb == u"monthlyWeekday") {
        chooseByKeys(field.monthlyWeekdayBox(), weekdayNumber(arg));
    } else if (verb == u"yearlyUseWeekday") {
        clickMark(field.yearlyWeekdayCheck());
    } else if (verb == u"yearlyWeek") {
        chooseByKeys(field.yearlyWeekBox(), arg.toInt());
    } else if (verb == u"yearlyWeekday") {
        chooseByKeys(field.yearlyWeekdayBox(), weekdayNumber(arg));
    } else if (verb == u"minutes") {
        retype(field.minutelyIntervalEdit(), arg);
    } else if (verb == u"days") {
        retype(field.dailyIntervalEdit(), arg);
    } else if (verb == u"mode") {
        // Segment 0 is the simple mode and segment 1 the advanced one; an argument other than
        // "simple" selects the advanced one.
        const int index = arg == u"simple" ? 0 : 1;
        QTest::mouseClick(field.modeControl()->segmentButton(index), Qt::LeftButton);
    } else if (verb == u"type") {
        // The advanced edit is hidden in simple mode, so rows put "mode:advanced" before this
        // step.
        retype(field.advancedEdit(), arg);
    } else {
        // QFAIL() and QVERIFY() only leave the function they stand in. The caller goes on after
        // perform() returns, which is why sequences() asks for a failure after each step.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

// A row opens a field in a window of its own, drives it with perform() through real clicks and
// keys, and compares the end state. checkReports() then holds the reports made on the way against
// SimpleCronConfig, so a row can fail on a state in the middle.
class TestCronInputField : public QObject
{
    Q_OBJECT

private:
    FixedClock clock_{fixedNow()};
    std::unique_ptr<QWidget> window_;
    // Owned by window_ through the Qt parent, so it is good only from open() until cleanup() or
    // the next open().
    CronInputField* field_ = nullptr;
    QList<Report> reports_;

    void open(const QString& expression)
    {
        // Replacing the window deletes the former one together with its field. So grabs() can call
        // open() twice in one row without a cleanup in between.
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        // Cleared after the old window is gone and before the new field exists, because the new
        // field may report as early as in its constructor. The list then holds the reports of this
        // field alone.
        reports_.clear();
        field_ = new CronInputField(
            expression,
            clock_,
            [this](const QString& e, bool valid) {
                // A report made during construction arrives before field_ points to the new field,
                // so the callback only stores its arguments and must not use field_.
                reports_.append({e, valid});
            },
            window_.get());
        layout->addWidget(field_);
        // The stretch takes the spare height, so the field stays at the top at its own height
        // whichever panel is open.
        layout->addStretch(1);
        window_->resize(640, 720);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Qt gives keyboard focus only within the active window. Without this
        // QApplication::focusWidget() could be null, and keyboardReachesEveryControl() sends its
        // keys to that widget.
        QApplication::setActiveWindow(window_.get());
    }

    // Every report the field made is one the scheduler agrees with: nothing that cannot fire was
    // called valid, and the last report is what the field shows.
    void checkReports()
    {
        // Checked first because last() below must not be called on an empty list.
        QVERIFY(!reports_.isEmpty());
        for (const Report& report : std::as_const(reports_)) {
            if (report.valid) {
                QVERIFY2(!SimpleCronConfig::expressionProblem(report.expression), qPrintable(report.expression));
            }
        }
        // Comparing the last report with the field's own state finds a change that was made
        // without being reported.
        QCOMPARE(reports_.last().expression, field_->expression());
        QCOMPARE(reports_.last().valid, field_->isValid());
        QCOMPARE(field_->expressionLabel()->text(), QStringLiteral("生成されるCron式: ") + field_->expression());
        QCOMPARE(field_->statusLabel()->text(), field_->statusMessage());
    }

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }
    // Runs after each row. Members are destroyed in reverse order, so reports_ would go before
    // window_; deleting the window here keeps the callback from meeting a list that is already
    // gone.
    void cleanup() { window_.reset(); }

    void opening_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("simple");
        // For rows that open in advanced mode this is the value of the hidden box, which stays on
        // its start value "minutely".
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("status");

        // A new task has a null string, and it opens exactly like "* * * * *".
        QTest::newRow("new task") << QString() << true << u"minutely"_s << u"* * * * *"_s << true << parsedOk;
        QTest::newRow("every minute") << u"* * * * *"_s << true << u"minutely"_s << u"* * * * *"_s << true << parsedOk;
        // The expression is written anew from the parsed numbers, so "00 09" comes back as "0 9".
        QTest::newRow("leading zeros normalised")
            << u"00 09 * * *"_s << true << u"daily"_s << u"0 9 * * *"_s << true << parsedOk;
        // The weekdays keep the order they were given in: 1,5,3 is not sorted to 1,3,5.
        QTest::newRow("weekly") << u"0 9 * * 1,5,3"_s << true << u"weekly"_s << u"0 9 * * 1,5,3"_s << true << parsedOk;
        QTest::newRow("month interval kept until touched")
            << u"0 9 1 */3 *"_s << true << u"monthly"_s << u"0 9 1 */3 *"_s << true << parsedOk;
        // Days 8 to 14 hold each weekday exactly once, so together with weekday 2 they mean the
        // second Tuesday. In the same way 1-7 in the next row gives the first Monday of April.
        QTest::newRow("second Tuesday") << u"0 9 8-14 * 2"_s << true << u"monthly"_s << u"0 9 8-14 * 2"_s << true
                                        << parsedOk;
        QTest::newRow("yearly weekday") << u"30 8 1-7 4 1"_s << true << u"yearly"_s << u"30 8 1-7 4 1"_s << true
                                        << parsedOk;
        // An hour step has no simple form, so the expression opens as typed and unchanged.
        QTest::newRow("workdays every 2 hours")
            << u"0 */2 * * 1-5"_s << false << u"minutely"_s << u"0 */2 * * 1-5"_s << true << typedOk;
        // With six fields the first one is the seconds: this runs daily at 09:00:00.
        QTest::newRow("six fields") << u"0 0 9 * * *"_s << false << u"minutely"_s << u"0 0 9 * * *"_s << true
                                    << typedOk;
        // Simple-looking, but never fires: shown as typed and refused.
        QTest::newRow("25:70") << u"70 25 * * *"_s << false << u"minutely"_s << u"70 25 * * *"_s << false << typedNever;
        // A step of 0 counts as a wrong format, not as a date that never comes.
        QTest::newRow("every 0 days") << u"0 9 */0 * *"_s << false << u"minutely"_s << u"0 9 */0 * *"_s << false
                                      << typedBad;
        QTest::newRow("30 February") << u"0 0 30 2 *"_s << false << u"minutely"_s << u"0 0 30 2 *"_s << false
                                     << typedNever;
        // Every 60 minutes is not a simple form, but as typed it fires at every full hour.
        QTest::newRow("every 60 minutes")
            << u"*/60 * * * *"_s << false << u"minutely"_s << u"*/60 * * * *"_s << true << typedOk;
        QTest::newRow("not cron") << u"daily"_s << false << u"minutely"_s << u"daily"_s << false << typedBad;
        // The status treats blanks as no input, yet the field keeps the three spaces as its
        // expression.
        QTest::newRow("spaces") << u"   "_s << false << u"minutely"_s << u"   "_s << false << typedEmpty;
    }

    void opening()
    {
        QFETCH(QString, initial);
        QFETCH(bool, simple);
        QFETCH(QString, frequency);
        QFETCH(QString, expression);
        QFETCH(bool, valid);
        QFETCH(QString, status);

        open(initial);
        // Opening reports exactly once, so the owner learns the normalised expression and its
        // validity without any action by the user.
        QCOMPARE(reports_.size(), 1);
        QCOMPARE(field_->isSimpleMode(), simple);
        QCOMPARE(field_->modeControl()->value(), simple ? QStringLiteral("simple") : QStringLiteral("advanced"));
        // Exactly one of the two editors is shown. isVisibleTo() asks whether the widget is hidden
        // within the window and does not depend on the window being on screen.
        QCOMPARE(field_->frequencyBox()->isVisibleTo(window_.get()), simple);
        QCOMPARE(field_->advancedEdit()->isVisibleTo(window_.get()), !simple);
        QCOMPARE(field_->frequencyBox()->currentData().toString(), frequency);
        QCOMPARE(field_->expression(), expression);
        QCOMPARE(field_->isValid(), valid);
        QCOMPARE(field_->statusMessage(), status);
        if (!simple)
            QCOMPARE(field_->advancedEdit()->text(), expression);
        checkReports();
    }

    void sequences_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("status");

        // A new task chooses "毎週": today (Tuesday) is chosen, never an empty set that runs daily.
        QTest::newRow("weekly starts with today")
            << u"* * * * *"_s << QStringList{u"freq:weekly"_s} << u"0 0 * * 2"_s << true << simpleOk;
        // "* * * * *" holds no time of day, so leaving it for another frequency gives 00:00, and
        // the day comes from the clock: 15.
        QTest::newRow("monthly starts with today")
            << u"* * * * *"_s << QStringList{u"freq:monthly"_s} << u"0 0 15 * *"_s << true << simpleOk;
        // Only the month comes from today; the day is 1, not 15.
        QTest::newRow("yearly starts with this month")
            << u"* * * * *"_s << QStringList{u"freq:yearly"_s} << u"0 0 1 12 *"_s << true << simpleOk;
        // Going weekly first chooses today, 2. The taps add in order and give 2,1,5,3, and tapping
        // Tuesday again takes the 2 out, which leaves 1,5,3.
        QTest::newRow("days in tapping order")
            << u"0 9 * * *"_s
            << QStringList{u"freq:weekly"_s, u"tapDay:月"_s, u"tapDay:金"_s, u"tapDay:水"_s, u"tapDay:火"_s}
            << u"0 9 * * 1,5,3"_s << true << simpleOk;
        QTest::newRow("only day stays chosen")
            << u"0 9 * * 3"_s << QStringList{u"tapDay:水"_s} << u"0 9 * * 3"_s << true << simpleOk;
        // The order of the steps matters: Sunday is added first (3,7), then Wednesday can be taken
        // out. The other way round Wednesday would stay, being the only day.
        QTest::newRow("space toggles a day")
            << u"0 9 * * 3"_s << QStringList{u"spaceDay:日"_s, u"spaceDay:水"_s} << u"0 9 * * 7"_s << true << simpleOk;
        QTest::newRow("time from the keyboard")
            << u"0 9 * * 3"_s << QStringList{u"hour:23"_s, u"minute:59"_s} << u"59 23 * * 3"_s << true << simpleOk;
        QTest::newRow("month interval dropped when touched")
            << u"0 9 1 */3 *"_s << QStringList{u"hour:10"_s} << u"0 10 1 * *"_s << true << simpleOk;
        // Starts with today's 15, then holds 15,31,1; the second tap on 15 takes it out and leaves
        // 31,1 in tapping order.
        QTest::newRow("monthly dates")
            << u"* * * * *"_s << QStringList{u"freq:monthly"_s, u"tapDate:31"_s, u"tapDate:1"_s, u"tapDate:15"_s}
            << u"0 0 31,1 * *"_s << true << simpleOk;
        QTest::newRow("last date stays chosen")
            << u"0 9 5 * *"_s << QStringList{u"tapDate:5"_s} << u"0 9 5 * *"_s << true << simpleOk;
        QTest::newRow("second Tuesday") << u"0 9 1 * *"_s
                                        << QStringList{u"byWeekday"_s, u"monthlyWeek:2"_s, u"monthlyWeekday:火"_s}
                                        << u"0 9 8-14 * 2"_s << true << simpleOk;
        // "0 9 8-14 * 2" names no single dates, so switching to dates falls back to today's day,
        // 15, while 09:00 stays.
        QTest::newRow("back to dates") << u"0 9 8-14 * 2"_s << QStringList{u"byDay"_s} << u"0 9 15 * *"_s << true
                                       << simpleOk;
        // Starts with month 12; adding 3 and taking out 12 leaves 3 alone, so the last tap on 3
        // changes nothing in the set.
        QTest::newRow("yearly months")
            << u"* * * * *"_s << QStringList{u"freq:yearly"_s, u"tapMonth:3"_s, u"tapMonth:12"_s, u"tapMonth:3"_s}
            << u"0 0 1 3 *"_s << true << simpleOk;
        // January and July both have 31 days, so 25-31 are their last seven days and hold one
        // Sunday each. The months chosen before stay.
        QTest::newRow("yearly last Sunday")
            << u"0 0 1 1,7 *"_s << QStringList{u"yearlyUseWeekday"_s, u"yearlyWeek:5"_s, u"yearlyWeekday:日"_s}
            << u"0 0 25-31 1,7 7"_s << true << simpleOk;
        // Daily has no use for the weekdays, but they are remembered: going back gives 1,5 and not
        // today's 2.
        QTest::newRow("frequency keeps the other settings")
            << u"0 9 * * 1,5"_s << QStringList{u"freq:daily"_s, u"freq:weekly"_s} << u"0 9 * * 1,5"_s << true
            << simpleOk;
        QTest::newRow("every 15 minutes")
            << u"* * * * *"_s << QStringList{u"minutes:15"_s} << u"*/15 * * * *"_s << true << simpleOk;
        // The 0 is ignored: no report is made, and the status is still the one from opening.
        QTest::newRow("0 leaves the interval")
            << u"*/15 * * * *"_s << QStringList{u"minutes:0"_s} << u"*/15 * * * *"_s << true << parsedOk;
        QTest::newRow("cleared interval is 1")
            << u"*/15 * * * *"_s << QStringList{u"minutes:"_s} << u"* * * * *"_s << true << simpleOk;
        // The interval must lie within 1 to 59. The refused value still appears in the expression,
        // so the user sees what the message is about.
        QTest::newRow("60 minutes refused") << u"* * * * *"_s << QStringList{u"minutes:60"_s} << u"*/60 * * * *"_s
                                            << false << QStringLiteral("分の間隔は1〜59で指定してください。");
        QTest::newRow("every 3 days") << u"0 9 * * *"_s << QStringList{u"days:3"_s} << u"0 9 */3 * *"_s << true
                                      << simpleOk;
        QTest::newRow("day step matching no day") << u"0 9 * * *"_s << QStringList{u"days:40"_s} << u"0 9 */40 * *"_s
                                                  << false << QStringLiteral("この設定では一度も実行されません。");
        // Switching the mode checks the expression again as typed text, so the status changes
        // while the expression stays.
        QTest::newRow("to advanced validates")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s} << u"0 9 * * *"_s << true << typedOk;
        QTest::newRow("typing a bad expression") << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 9 * *"_s}
                                                 << u"0 9 * *"_s << false << typedBad;
        QTest::newRow("clearing") << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:"_s} << u""_s << false
                                  << typedEmpty;
        QTest::newRow("typing a date that never comes")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 0 31 4 *"_s} << u"0 0 31 4 *"_s << false
            << typedNever;
        // The simple controls still hold 09:00 daily, and going back rebuilds the expression from
        // them; the typed "0 18 * * 5" is dropped.
        QTest::newRow("typed text is not read back")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 18 * * 5"_s, u"mode:simple"_s}
            << u"0 9 * * *"_s << true << simpleOk;
        // Opened in advanced mode, the simple controls hold the start-up defaults.
        QTest::newRow("advanced to simple")
            << u"0 */2 * * 1-5"_s << QStringList{u"mode:simple"_s} << u"* * * * *"_s << true << simpleOk;
        // Going to advanced takes over the expression of the simple mode, so the text the field
        // was opened with does not come back.
        QTest::newRow("advanced to simple and back")
            << u"0 */2 * * 1-5"_s << QStringList{u"mode:simple"_s, u"mode:advanced"_s} << u"* * * * *"_s << true
            << typedOk;
        // The start-up defaults hold the time of the clock, 13:07, and its Tuesday, hence "7 13 *
        // * 2". A field opened on "* * * * *" gives 00:00 instead.
        QTest::newRow("defaults carry the present time")
            << u"0 */2 * * 1-5"_s << QStringList{u"mode:simple"_s, u"freq:weekly"_s} << u"7 13 * * 2"_s << true
            << simpleOk;
    }

    void sequences()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        QFETCH(QString, expression);
        QFETCH(bool, valid);
        QFETCH(QString, status);

        open(initial);
        for (const QString& step : std::as_const(steps)) {
            // The count before the step shows whether this very step reported; the total at the
            // end could hide a silent one.
            const qsizetype before = reports_.size();
            perform(*field_, step);
            // A failure inside perform() does not end this function, and going on would only add
            // misleading failures from later steps.
            if (QTest::currentTestFailed())
                return;
            // Every step reports, except one that changes nothing ("0" in an interval field).
            if (step != u"minutes:0")
                QVERIFY2(reports_.size() > before, qPrintable(step));
            else
                QCOMPARE(reports_.size(), before);
        }
        QCOMPARE(field_->expression(), expression);
        QCOMPARE(field_->isValid(), valid);
        QCOMPARE(field_->statusMessage(), status);
        // The message also reaches a screen reader through the edit's description. It must be
        // empty again once the expression is valid, or an old error would still be read out.
        QCOMPARE(field_->advancedEdit()->accessibleDescription(), valid ? QString() : status);
        checkReports();
        // The chosen buttons show the sets the expression was built from.
        if (field_->isSimpleMode() && field_->frequencyBox()->currentData().toString() == u"weekly") {
            // The buttons are compared with the days parsed from the expected expression, over all
            // seven, so a day wrongly left checked is found as well.
            const auto parsed = SimpleCronConfig::tryParse(expression);
            QVERIFY(parsed);
            for (int weekday = 1; weekday <= 7; ++weekday)
                QCOMPARE(field_->weekdayButton(weekday)->isChecked(), parsed->weeklyDays().contains(weekday));
        }
    }

    void readableText()
    {
        // Text that cannot be read as a schedule comes back unchanged, as with 70 and 25 here, and
        // blanks come back as an empty string.
        QCOMPARE(CronInputField::toReadableCron(QStringLiteral("0 9 * * 1,3,5")),
                 QStringLiteral("毎週(月,水,金) 09:00"));
        QCOMPARE(CronInputField::toReadableCron(QStringLiteral("70 25 * * *")), QStringLiteral("70 25 * * *"));
        QCOMPARE(CronInputField::toReadableCron(QStringLiteral("  ")), QString());
    }

    void panelsFollowTheFrequency()
    {
        open(QStringLiteral("* * * * *"));
        const QWidget* root = window_.get();
        // A run every few minutes has no time of day, so the hour is hidden until another
        // frequency is chosen.
        QVERIFY(!field_->hourBox()->isVisibleTo(root));
        QVERIFY(field_->minutelyIntervalEdit()->isVisibleTo(root));
        perform(*field_, QStringLiteral("freq:monthly"));
        QVERIFY(field_->hourBox()->isVisibleTo(root));
        QVERIFY(field_->monthDayButton(31)->isVisibleTo(root));
        // Within a monthly schedule the dates and the week with weekday exclude each other: the
        // radio button decides which of the two panels is shown.
        QVERIFY(!field_->monthlyWeekBox()->isVisibleTo(root));
        QVERIFY(!field_->minutelyIntervalEdit()->isVisibleTo(root));
        perform(*field_, QStringLiteral("byWeekday"));
        QVERIFY(!field_->monthDayButton(31)->isVisibleTo(root));
        QVERIFY(field_->monthlyWeekBox()->isVisibleTo(root));
        perform(*field_, QStringLiteral("freq:yearly"));
        QVERIFY(field_->monthButton(12)->isVisibleTo(root));
        QVERIFY(!field_->yearlyWeekBox()->isVisibleTo(root));
        perform(*field_, QStringLiteral("yearlyUseWeekday"));
        QVERIFY(field_->yearlyWeekBox()->isVisibleTo(root));
        QCOMPARE(field_->monthButton(12)->accessibleName(), QStringLiteral("12月"));
        QCOMPARE(field_->weekdayButton(7)->accessibleName(), QStringLiteral("日曜日"));
    }

    // Tab walks the controls in reading order and Space toggles a day, so the field needs no mouse.
    void keyboardReachesEveryControl()
    {
        open(QStringLiteral("0 9 * * 3"));
        field_->modeControl()->segmentButton(0)->setFocus();
        QList<QWidget*> visited;
        for (int i = 0; i < 20; ++i) {
            // The widget is noted before Tab moves on, so the starting point is in the list too.
            // Twenty steps may run round the window more than once; indexOf() below takes the
            // first visit.
            visited.append(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The weekdays looked for are 7 and 6, although only 3 is chosen, which shows that a day
        // need not be checked to be reached by Tab. The casts give the list one element type.
        for (QWidget* control : {static_cast<QWidget*>(field_->hourBox()),
                                 static_cast<QWidget*>(field_->minuteBox()),
                                 static_cast<QWidget*>(field_->frequencyBox()),
                                 static_cast<QWidget*>(field_->weekdayButton(7)),
                                 static_cast<QWidget*>(field_->weekdayButton(6))}) {
            QVERIFY2(visited.contains(control), qPrintable(control->accessibleName()));
        }
        // This relies on the loop above: for a widget that was not visited indexOf() gives -1, and
        // the comparison would pass by mistake.
        QVERIFY(visited.indexOf(field_->hourBox()) < visited.indexOf(field_->frequencyBox()));
        QVERIFY(visited.indexOf(field_->frequencyBox()) < visited.indexOf(field_->weekdayButton(7)));
    }

    void accessibility_data()
    {
        // Each row opens straight in the panel it is about, so the audit sees the controls of that
        // panel on screen.
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("minutely") << u"* * * * *"_s << QStringList{};
        QTest::newRow("daily") << u"0 9 * * *"_s << QStringList{};
        QTest::newRow("weekly") << u"0 9 * * 1"_s << QStringList{};
        QTest::newRow("monthly dates") << u"0 9 1 * *"_s << QStringList{};
        QTest::newRow("monthly weekday") << u"0 9 8-14 * 2"_s << QStringList{};
        QTest::newRow("yearly weekday") << u"0 9 1-7 4 1"_s << QStringList{};
        QTest::newRow("advanced") << u"0 */2 * * 1-5"_s << QStringList{};
    }

    void accessibility()
    {
        QFETCH(QString, initial);
        open(initial);
        QCOMPARE(accessibilityProblems(window_.get()), QStringList());
    }

    // Under the status line, the next five runs from the clock's now (Tuesday 2026-12-15 13:07:42)
    // as the user types or picks; nothing while the expression is wrong.
    void nextRunsPreview_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("preview"); // null: hidden

        QTest::newRow("quarter hours") << u"*/15 * * * *"_s << QStringList{}
                                       << u"次の実行予定:\n・2026/12/15 (火) 13:15\n・2026/12/15 (火) 13:30\n"
                                          "・2026/12/15 (火) 13:45\n・2026/12/15 (火) 14:00\n"
                                          "・2026/12/15 (火) 14:15"_s;
        // Saturday joins the chosen 1,3,5. From Tuesday the 15th that gives Wednesday 16, Friday
        // 18, Saturday 19, Monday 21 and Wednesday 23.
        QTest::newRow("weekly, a day picked") << u"0 9 * * 1,3,5"_s << QStringList{u"spaceDay:土"_s}
                                              << u"次の実行予定:\n・2026/12/16 (水) 09:00\n・2026/12/18 (金) 09:00\n"
                                                 "・2026/12/19 (土) 09:00\n・2026/12/21 (月) 09:00\n"
                                                 "・2026/12/23 (水) 09:00"_s;
        // With a seconds field the times are shown with seconds, since three runs fall within one
        // minute.
        QTest::newRow("typed, with seconds")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:*/20 * * * * *"_s}
            << u"次の実行予定:\n・2026/12/15 (火) 13:08:00\n・2026/12/15 (火) 13:08:20\n"
               "・2026/12/15 (火) 13:08:40\n・2026/12/15 (火) 13:09:00\n・2026/12/15 (火) 13:09:20"_s;
        // The five years end in December 2031. The only 29 February before then is in 2028, the
        // next one in 2032, so the list has one line.
        QTest::newRow("typed, one within five years")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 0 29 2 *"_s}
            << u"次の実行予定:\n・2028/02/29 (火) 00:00"_s;
        // Both the date and the weekday must match. 29 February 2028 is a Tuesday, so no Monday
        // run falls within five years; the expression is still valid, so a sentence is shown
        // instead of a hidden label.
        QTest::newRow("typed, none within five years")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 0 29 2 1"_s} << u"この式では実行されません"_s;
        QTest::newRow("typed, wrong") << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 9 * * MON"_s}
                                      << QString();
        QTest::newRow("typed, never") << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 0 31 2 *"_s}
                                      << QString();
        // The four-field text hides the preview; a valid text after it must bring the preview
        // back.
        QTest::newRow("typed wrong, then right again")
            << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 9 * *"_s, u"type:0 12 * * *"_s}
            << u"次の実行予定:\n・2026/12/16 (水) 12:00\n・2026/12/17 (木) 12:00\n・2026/12/18 (金) 12:00\n"
               "・2026/12/19 (土) 12:00\n・2026/12/20 (日) 12:00"_s;
    }

    void nextRunsPreview()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        QFETCH(QString, preview);
        open(initial);
        for (const QString& step : std::as_const(steps))
            perform(*field_, step);
        checkReports();
        // A null preview means hidden, so the test is isNull(). isVisible() is true only in a
        // shown window, which open() has waited for.
        QCOMPARE(field_->nextRunsLabel()->isVisible(), !preview.isNull());
        if (!preview.isNull())
            QCOMPARE(field_->nextRunsLabel()->text(), preview);
    }

    void grabs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("minutely") << u"minutely"_s << u"*/15 * * * *"_s << QStringList{};
        QTest::newRow("daily") << u"daily"_s << u"30 9 */2 * *"_s << QStringList{};
        QTest::newRow("weekly") << u"weekly"_s << u"0 9 * * 1,3,5"_s << QStringList{u"spaceDay:土"_s};
        QTest::newRow("monthly dates") << u"monthly_dates"_s << u"0 9 1,15,31 * *"_s << QStringList{};
        QTest::newRow("monthly weekday") << u"monthly_weekday"_s << u"0 18 25-31 * 5"_s << QStringList{};
        QTest::newRow("yearly") << u"yearly"_s << u"30 8 1-7 4,10 1"_s << QStringList{};
        QTest::newRow("advanced with seconds")
            << u"advanced_seconds"_s << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:*/20 30 9 * * 1-5"_s};
        QTest::newRow("advanced, none within five years")
            << u"advanced_none"_s << u"0 9 * * *"_s << QStringList{u"mode:advanced"_s, u"type:0 0 29 2 1"_s};
        QTest::newRow("advanced error") << u"advanced_error"_s << u"0 9 * * *"_s
                                        << QStringList{u"mode:advanced"_s, u"type:0 9 * * MON"_s};
    }

    void grabs()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        // The field is opened anew under each theme and the steps are repeated, so both pictures
        // show the same state.
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            open(initial);
            for (const QString& step : std::as_const(steps))
                perform(*field_, step);
            // Lets pending layout and paint events run first, so the picture shows the panel after
            // the last step.
            QApplication::processEvents();
            const QImage image = window_->grab().toImage();
            QVERIFY(!image.isNull());
            // The status line carries its colour in both themes.
            const QColor expected = field_->isValid() ? QColor(0xFF10B981u) : QColor(0xFFEF4444u);
            QCOMPARE(field_->statusLabel()->palette().color(QPalette::WindowText), expected);
            QVERIFY(window_->grab().save(QDir(folder).filePath(
                QStringLiteral("cron_field_%1_%2.png").arg(name, dark ? u"dark"_s : u"light"_s))));
        }
        // The theme belongs to the whole application, so the dark one that initTestCase() set is
        // put back for the tests that follow.
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestCronInputField)
#include "test_cron_input_field.moc"
