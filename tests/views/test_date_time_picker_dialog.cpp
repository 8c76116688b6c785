// The run date-time picker: the day marked is the day returned, seconds never make the current
// minute "past", the range of days is today to 365 days ahead, and a local time the clocks skip
// when daylight saving time starts is refused. The process runs in Berlin time, whose clocks go
// from 02:00 to 03:00 on 2027-03-28.

#include "views/components/clock.h"
#include "views/edit/date_time_picker_dialog.h"
#include "views/theme/app_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <memory>

#include "support/accessibility_audit.h"
#include "support/wait_for_task.h"

namespace {

// Saturday 2027-03-20, 10:15:42 in Berlin: eight days before the clocks go forward.
const QDate kToday(2027, 3, 20);
// The 42 seconds matter: 10:15:00 lies before this moment, yet the current minute must still be
// accepted.
const QTime kNowTime(10, 15, 42);

// Where the pictures go: the folder from the environment, or else the temporary one. mkpath() also
// succeeds when the folder exists, so it can be called for every picture.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// The key pressed together with the place of the focus. keyboard() turns the value into the widget
// that receives the key.
enum class Key
{
    escape,
    enterOnCalendar,
    enterOnHour,
    enterOnConfirm
};

} // namespace

// Qt Test keeps the columns of a row as variants, so these types must be known to the meta-type
// system for addColumn() and QFETCH().
Q_DECLARE_METATYPE(Key)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

class TestDateTimePickerDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> parent_;
    FixedClock clock_{QDateTime(kToday, kNowTime)};

    // pick() makes the dialog a child of parent_, so it can be found there. Null means no dialog
    // exists, which the tests use to see that it has been deleted.
    DateTimePickerDialog* openDialog() const { return parent_->findChild<DateTimePickerDialog*>(); }

private slots:
    void initTestCase()
    {
        AppTheme::instance().apply(*qApp, true);
        // The premise of the daylight saving rows: the process really is in a zone with the gap.
        QCOMPARE(QDateTime(QDate(2027, 3, 28), QTime(1, 59)).secsTo(QDateTime(QDate(2027, 3, 28), QTime(3, 0))), 60);
    }

    void init()
    {
        // Puts the clock back before each row, so a row cannot depend on the time another one
        // left.
        clock_.setNow(QDateTime(kToday, kNowTime));
        parent_ = std::make_unique<QWidget>();
        parent_->resize(1150, 768);
        parent_->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent_.get()));
    }

    // Deletes whatever dialog still hangs on the parent, so openDialog() finds only the one of the
    // current row.
    void cleanup() { parent_.reset(); }

    // Opened with `initialDate` at `initialTime`, then hour and minute chosen (-1 keeps the
    // initial one), then "設定する": either the dialog closes with `result`, or it stays open
    // and says `problem`. The day marked in the calendar is always the day of the result.
    void bounds_data()
    {
        QTest::addColumn<QDate>("initialDate");
        QTest::addColumn<QTime>("initialTime");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QDate>("shownDate");
        // Null in the rows that are refused; there only the problem text is compared.
        QTest::addColumn<QDateTime>("result");
        QTest::addColumn<QString>("problem");

        const QString past = DateTimePickerDialog::kPastMessage;
        // The dialog opened at 10:15:42 and confirmed unchanged returns 10:15:00. That is earlier
        // than now but within the same minute, so it is accepted.
        QTest::newRow("now, seconds dropped")
            << kToday << kNowTime << -1 << -1 << kToday << QDateTime(kToday, QTime(10, 15)) << QString();
        // Opened on 08:00, which has already gone; after choosing 10 and 15 only the new time
        // counts.
        QTest::newRow("the current minute chosen by hand")
            << kToday << QTime(8, 0) << 10 << 15 << kToday << QDateTime(kToday, QTime(10, 15)) << QString();
        QTest::newRow("one minute before now") << kToday << QTime(12, 0) << 10 << 14 << kToday << QDateTime() << past;
        QTest::newRow("earlier today, kept from the opener")
            << kToday << QTime(9, 5, 42) << -1 << -1 << kToday << QDateTime() << past;
        QTest::newRow("a later day keeps its time, seconds dropped")
            << QDate(2027, 4, 2) << QTime(9, 5, 42) << -1 << -1 << QDate(2027, 4, 2)
            << QDateTime(QDate(2027, 4, 2), QTime(9, 5)) << QString();
        // A copied one-shot task: its old day cannot be marked, so today is both marked and
        // returned.
        QTest::newRow("a past day becomes today") << QDate(2026, 12, 24) << QTime(18, 30) << -1 << -1 << kToday
                                                  << QDateTime(kToday, QTime(18, 30)) << QString();
        // Only the day is moved: 24 December becomes today, 07:00 stays, and 07:00 today is before
        // 10:15.
        QTest::newRow("a past day, its time already gone today")
            << QDate(2026, 12, 24) << QTime(7, 0) << -1 << -1 << kToday << QDateTime() << past;
        // 2027-03-20 + 365 days (2028 is a leap year).
        QTest::newRow("the last day, its last minute")
            << QDate(2028, 3, 19) << QTime(12, 0) << 23 << 59 << QDate(2028, 3, 19)
            << QDateTime(QDate(2028, 3, 19), QTime(23, 59)) << QString();
        // The upper end works like the lower one: the day is moved to 2028-03-19 and the time of
        // 06:00 stays.
        QTest::newRow("beyond the last day becomes the last day")
            << QDate(2029, 1, 1) << QTime(6, 0) << -1 << -1 << QDate(2028, 3, 19)
            << QDateTime(QDate(2028, 3, 19), QTime(6, 0)) << QString();
        const QDate changeDay(2027, 3, 28);
        QTest::newRow("daylight saving gap, 02:30")
            << changeDay << QTime(12, 0) << 2 << 30 << changeDay << QDateTime()
            << QStringLiteral("2027-03-28 02:30 は夏時間への切り替えで存在しない時刻です。別の時刻を選んでください。");
        // 02:00 is already the first missing minute, since the clock goes from 01:59 straight to
        // 03:00. The two rows after it check the existing minutes on both sides.
        QTest::newRow("daylight saving gap, 02:00")
            << changeDay << QTime(12, 0) << 2 << 0 << changeDay << QDateTime()
            << QStringLiteral("2027-03-28 02:00 は夏時間への切り替えで存在しない時刻です。別の時刻を選んでください。");
        QTest::newRow("just before the gap")
            << changeDay << QTime(12, 0) << 1 << 59 << changeDay << QDateTime(changeDay, QTime(1, 59)) << QString();
        QTest::newRow("just after the gap")
            << changeDay << QTime(12, 0) << 3 << 0 << changeDay << QDateTime(changeDay, QTime(3, 0)) << QString();
        // The hour from 02:00 is missing only on the day of the change, so the same time a day
        // earlier is accepted.
        QTest::newRow("02:30 on another day") << QDate(2027, 3, 27) << QTime(12, 0) << 2 << 30 << QDate(2027, 3, 27)
                                              << QDateTime(QDate(2027, 3, 27), QTime(2, 30)) << QString();
    }

    void bounds()
    {
        QFETCH(QDate, initialDate);
        QFETCH(QTime, initialTime);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDate, shownDate);
        QFETCH(QDateTime, result);
        QFETCH(QString, problem);

        // The task is kept and not waited for yet: the dialog is already there when pick()
        // returns, and the test has to operate it before the task can finish.
        QCoro::Task<std::optional<QDateTime>> picked =
            DateTimePickerDialog::pick(parent_.get(), clock_, QDateTime(initialDate, initialTime));
        DateTimePickerDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Window modal blocks the window it belongs to, not the other windows of the application.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->calendar()->minimumDate(), kToday);
        QCOMPARE(dialog->calendar()->maximumDate(), QDate(2028, 3, 19));
        // Checked before anything is clicked: a day out of range is moved when the dialog opens,
        // and the calendar and the dialog must agree on it.
        QCOMPARE(dialog->calendar()->selectedDate(), shownDate);
        QCOMPARE(dialog->selectedDate(), shownDate);
        // The index serves as the value, because the boxes list 00 to 23 and 00 to 59 in order.
        if (hour >= 0)
            dialog->hourBox()->setCurrentIndex(hour);
        if (minute >= 0)
            dialog->minuteBox()->setCurrentIndex(minute);

        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        if (problem.isEmpty()) {
            const std::optional<QDateTime> chosen = waitForTask(std::move(picked));
            QVERIFY(chosen.has_value());
            QCOMPARE(*chosen, result);
            QCOMPARE(chosen->time().second(), 0);
            QCOMPARE(chosen->date(), shownDate);
            // The dialog may be deleted only a little later, through the event loop, so this polls
            // instead of checking once.
            QTRY_VERIFY(!openDialog());
            return;
        }
        // Refused: still open, saying why, and cancelling still works afterwards.
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->errorLabel()->isVisible());
        QCOMPARE(dialog->errorLabel()->text(), problem);
        QVERIFY(!dialog->chosen().has_value());
        // The refusal has not finished the task; cancelling must, and with no value. Waiting for
        // it also keeps the task from being left open at the end of the row.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QCOMPARE(waitForTask(std::move(picked)), std::nullopt);
    }

    // The same rule for the edit screen's check at saving, including the far end the calendar
    // never lets the user reach.
    void problemWith_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("problem");
        // Compared by minute: 10:15:00 is 42 seconds before now and passes, while 10:14:59 in the
        // next row belongs to an earlier minute.
        QTest::newRow("the current minute, seconds in the candidate ignored")
            << kToday << QTime(10, 15, 0) << QString();
        QTest::newRow("a minute ago") << kToday << QTime(10, 14, 59) << DateTimePickerDialog::kPastMessage;
        QTest::newRow("yesterday") << kToday.addDays(-1) << QTime(23, 59) << DateTimePickerDialog::kPastMessage;
        // The limit counts days and not hours: 23:59 on the last day is more than 365 times 24
        // hours after 10:15:42 and still allowed. Midnight one minute later is refused.
        QTest::newRow("the last day") << QDate(2028, 3, 19) << QTime(23, 59) << QString();
        QTest::newRow("the day after the last")
            << QDate(2028, 3, 20) << QTime(0, 0) << QStringLiteral("実行日時は365日以内で指定してください。");
        // 02:59 is the last missing minute, the other end of the gap from 02:00 in bounds_data().
        QTest::newRow("in the gap") << QDate(2027, 3, 28) << QTime(2, 59)
                                    << QStringLiteral("2027-03-28 02:59 は夏時間への切り替えで存在しない時刻です。"
                                                      "別の時刻を選んでください。");
    }

    void problemWith()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, problem);
        // Called without a dialog: the function takes now as an argument, so the answer depends on
        // nothing but its three inputs.
        QCOMPARE(DateTimePickerDialog::problemWith(date, time, clock_.now()), problem);
    }

    // Choosing a day keeps the time; choosing an hour keeps the minute and the other way round;
    // a message goes once the choice changes.
    void choicesAreIndependent()
    {
        // The dialog lives on the stack although it has a parent. It is destroyed at the end of
        // this function, before cleanup() deletes the parent, so it is not deleted twice. 09:05
        // today has already gone, which the first confirm() below needs.
        DateTimePickerDialog dialog(clock_, QDateTime(kToday, QTime(9, 5)), parent_.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Yesterday cannot be clicked: the page of this month shows it, but nothing changes.
        auto* days = dialog.calendar()->findChild<QAbstractItemView*>();
        QVERIFY(days);
        QModelIndex yesterday;
        for (int row = 0; row < days->model()->rowCount() && !yesterday.isValid(); ++row) {
            for (int column = 0; column < days->model()->columnCount(); ++column) {
                const QModelIndex cell = days->model()->index(row, column);
                // Row 0 holds the names of the weekdays. The number 19 stands on this page once,
                // since the cells of the neighbouring months show only the end of February and the
                // first days of April.
                if (row > 0 && cell.data().toInt() == 19)
                    yesterday = cell;
            }
        }
        QVERIFY(yesterday.isValid());
        // An item view takes mouse events through its viewport, and visualRect() is in the
        // viewport's coordinates.
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(yesterday).center());
        QCOMPARE(dialog.selectedDate(), kToday);

        // 09:05 is before 10:15, so this is refused and puts up the message that the next choice
        // has to take away.
        dialog.confirm();
        QVERIFY(dialog.errorLabel()->isVisible());
        dialog.calendar()->setSelectedDate(QDate(2027, 5, 6));
        QVERIFY(!dialog.errorLabel()->isVisible());
        QCOMPARE(dialog.selectedDate(), QDate(2027, 5, 6));
        QCOMPARE(dialog.selectedTime(), QTime(9, 5));
        dialog.hourBox()->setCurrentIndex(21);
        QCOMPARE(dialog.selectedTime(), QTime(21, 5));
        dialog.minuteBox()->setCurrentIndex(48);
        QCOMPARE(dialog.selectedTime(), QTime(21, 48));
        QCOMPARE(dialog.selectedDate(), QDate(2027, 5, 6));
        dialog.confirm();
        // The dialog was made directly and not through pick(), so the result is read from chosen()
        // instead of from a task.
        QCOMPARE(dialog.chosen(), std::optional<QDateTime>(QDateTime(QDate(2027, 5, 6), QTime(21, 48))));
    }

    // Without a run date-time, or with one that cannot be read, the dialog opens on now.
    void opensOnNowWithoutInitial_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("initial");
        QTest::newRow("none") << std::optional<QDateTime>();
        // An optional that holds a null date-time is not empty, so the dialog has to check for it
        // separately.
        QTest::newRow("unreadable") << std::optional<QDateTime>(QDateTime());
    }

    void opensOnNowWithoutInitial()
    {
        QFETCH(std::optional<QDateTime>, initial);
        DateTimePickerDialog dialog(clock_, initial, parent_.get());
        QCOMPARE(dialog.selectedDate(), kToday);
        QCOMPARE(dialog.selectedTime(), QTime(10, 15));
        // The dialog is not shown here; confirming works all the same, and the start value taken
        // from now is not refused as past.
        dialog.confirm();
        QCOMPARE(dialog.chosen(), std::optional<QDateTime>(QDateTime(kToday, QTime(10, 15))));
    }

    void keyboard_data()
    {
        QTest::addColumn<Key>("key");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("Escape") << Key::escape << false;
        QTest::newRow("Enter on a day") << Key::enterOnCalendar << true;
        QTest::newRow("Enter on the hour") << Key::enterOnHour << true;
        QTest::newRow("Enter on 設定する") << Key::enterOnConfirm << true;
    }

    void keyboard()
    {
        QFETCH(Key, key);
        QFETCH(bool, confirms);
        // A time well in the future, so that Enter can confirm it without meeting a refusal.
        const QDateTime initial(QDate(2027, 6, 1), QTime(7, 30));
        QCoro::Task<std::optional<QDateTime>> picked = DateTimePickerDialog::pick(parent_.get(), clock_, initial);
        DateTimePickerDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Escape goes to the dialog itself; the other keys go to the widget chosen below.
        QWidget* target = dialog;
        switch (key) {
        case Key::escape:
            break;
        case Key::enterOnCalendar:
            // The day grid, where the arrow keys move the chosen day.
            target = dialog->calendar()->findChild<QAbstractItemView*>();
            break;
        case Key::enterOnHour:
            target = dialog->hourBox();
            break;
        case Key::enterOnConfirm:
            target = dialog->confirmButton();
            break;
        }
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        if (key == Key::enterOnCalendar) {
            // One day on by arrow, then Enter takes it.
            QTest::keyClick(target, Qt::Key_Right);
            // Shows that the arrow key really moved the day, so that the result below comes from
            // Enter taking the new day and not the initial one.
            QCOMPARE(dialog->selectedDate(), QDate(2027, 6, 2));
        }
        QTest::keyClick(target, key == Key::escape ? Qt::Key_Escape : Qt::Key_Return);
        const std::optional<QDateTime> chosen = waitForTask(std::move(picked));
        if (!confirms) {
            QCOMPARE(chosen, std::nullopt);
        } else {
            QVERIFY(chosen.has_value());
            // Only the calendar row moved the day, by one; in the other rows the initial day must
            // come back, and 07:30 in all of them.
            const QDate day = key == Key::enterOnCalendar ? QDate(2027, 6, 2) : QDate(2027, 6, 1);
            QCOMPARE(*chosen, QDateTime(day, QTime(7, 30)));
        }
        QTRY_VERIFY(!openDialog());
    }

    void parentGoingAwayGivesNothing()
    {
        QCoro::Task<std::optional<QDateTime>> picked = DateTimePickerDialog::pick(parent_.get(), clock_, std::nullopt);
        QVERIFY(openDialog());
        // Deletes the dialog with its parent while the task is still waiting. The task must then
        // finish with no value instead of hanging.
        parent_.reset();
        QCOMPARE(waitForTask(std::move(picked)), std::nullopt);
    }

    void showsWhatItShould()
    {
        DateTimePickerDialog dialog(clock_, QDateTime(kToday, QTime(11, 0)), parent_.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(400, 520));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("実行日時の設定"));
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("実行日時の設定"));
        QCOMPARE(dialog.titleLabel()->font().bold(), true);
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("キャンセル"));
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("設定する"));
        // As the default button it is pressed by Enter from elsewhere in the dialog, which is what
        // keyboard() uses on the hour box.
        QVERIFY(dialog.confirmButton()->isDefault());
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        // The heading above the time boxes is found by its text and its bold font among all labels
        // of the dialog.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text() == QStringLiteral("実行時刻") && label->font().bold();
        }));
        QCOMPARE(dialog.monthLabel()->text(), QStringLiteral("2027年3月"));
        QVERIFY(dialog.monthLabel()->isVisible());
        QCOMPARE(dialog.hourBox()->count(), 24);
        // The texts have two digits, and item n stands for the value n; bounds() relies on that
        // when it sets the index.
        QCOMPARE(dialog.hourBox()->itemText(0), QStringLiteral("00"));
        QCOMPARE(dialog.hourBox()->itemText(23), QStringLiteral("23"));
        QCOMPARE(dialog.minuteBox()->count(), 60);
        QCOMPARE(dialog.minuteBox()->itemText(5), QStringLiteral("05"));
        QCOMPARE(dialog.minuteBox()->itemText(59), QStringLiteral("59"));
        // QFontInfo describes the font really in use. QFont would only tell which one was asked
        // for.
        QVERIFY(QFontInfo(dialog.hourBox()->font()).fixedPitch());
        // Nothing is cut off: every part lies inside the panel.
        for (QWidget* part : std::initializer_list<QWidget*>{dialog.titleLabel(),
                                                             dialog.calendar(),
                                                             dialog.hourBox(),
                                                             dialog.minuteBox(),
                                                             dialog.cancelButton(),
                                                             dialog.confirmButton()}) {
            // A part may be nested in other widgets, so its corner is first mapped into the
            // dialog's coordinates; its own geometry is relative to its direct parent.
            QVERIFY2(dialog.rect().contains(QRect(part->mapTo(&dialog, QPoint(0, 0)), part->size())),
                     qPrintable(part->objectName()));
        }
        QCOMPARE(accessibilityProblems(&dialog), QStringList());
        // 11:00 is later than the clock's 10:15, so it is accepted and the dialog closes as
        // Accepted.
        dialog.confirm();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void grabs()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        DateTimePickerDialog dialog(clock_, QDateTime(QDate(2027, 3, 28), QTime(12, 0)), parent_.get());
        // With hour 2 and minute 30 on the day of the change the time does not exist. The first
        // picture is taken before confirm(), so it shows no message; the second one has it.
        dialog.hourBox()->setCurrentIndex(2);
        dialog.minuteBox()->setCurrentIndex(30);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The panel's ground: the same under the title, the calendar and the buttons.
        const QImage plain = dialog.grab().toImage();
        const QColor ground = AppTheme::instance().colors().surfaceContainerLow;
        // The samples lie 8 pixels from the left edge, in the margin beside the contents, at three
        // heights; in a dialog 520 high the last one is at 490.
        QCOMPARE(plain.pixelColor(8, 60), ground);
        QCOMPARE(plain.pixelColor(8, dialog.calendar()->geometry().center().y()), ground);
        QCOMPARE(plain.pixelColor(8, dialog.height() - 30), ground);
        QVERIFY(plain.save(QDir(outputFolder()).filePath(QStringLiteral("date_time_picker_%1.png").arg(suffix))));
        dialog.confirm();
        QVERIFY(dialog.errorLabel()->isVisible());
        // The message is in the error colour: the stems of its glyphs are drawn in it.
        const QImage message = dialog.errorLabel()->grab().toImage();
        // One pixel in exactly the error colour is enough, and the loops stop there. Smoothed
        // edges are mixed with the ground and would not match.
        bool red = false;
        for (int y = 0; y < message.height() && !red; ++y) {
            for (int x = 0; x < message.width() && !red; ++x)
                red = message.pixelColor(x, y).rgb() == AppTheme::instance().colors().error.rgb();
        }
        QVERIFY(red);
        QVERIFY(dialog.grab().save(
            QDir(outputFolder()).filePath(QStringLiteral("date_time_picker_gap_%1.png").arg(suffix))));
        // The hour list as it drops down.
        dialog.hourBox()->showPopup();
        // The list opens in a window of its own, which a picture of the dialog would not contain,
        // so that window is grabbed separately.
        QWidget* popup = dialog.hourBox()->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(popup->grab().save(
            QDir(outputFolder()).filePath(QStringLiteral("date_time_picker_hours_%1.png").arg(suffix))));
        // Closed before the dialog goes out of scope, so no popup stays open into the next row.
        dialog.hourBox()->hidePopup();
        AppTheme::instance().apply(*qApp, true);
    }
};

// Written out instead of QTEST_MAIN, which would create the application at once and leave no place
// to set the time zone before it.
int main(int argc, char** argv)
{
    // The zone is read once, when the first local time is worked out; it must be set before.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the new TZ value now, before the application and the test
    // object work with local times.
    tzset();
    QApplication application(argc, argv);
    TestDateTimePickerDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_date_time_picker_dialog.moc"
