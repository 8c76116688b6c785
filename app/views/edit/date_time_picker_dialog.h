#pragma once

#include "views/components/rounded_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTime>

#include <optional>

class Clock;
class QCalendarWidget;
class QComboBox;
class QLabel;
class QPushButton;

// The run date and time of a one-shot task: a month calendar, an hour and a minute drop-down,
// "キャンセル" and "設定する". The result is always on a whole minute (seconds 0).
//
// The days that can be chosen run from today to the day 365 days from now. The day marked in the
// calendar is always the day that "設定する" returns: an initial date-time before today (a copied
// one-shot task) opens on today with its hour and minute, one beyond the last day on the last day.
//
// "設定する" refuses, with a message in the dialog and the dialog left open, a time before the
// current minute (the current minute itself is fine: it is compared without seconds, so choosing
// "now" is not "in the past" by the seconds already gone) and a local time that does not exist
// because the clocks are put forward for daylight saving time at that hour.
//
// Escape cancels; Enter confirms, also on a day of the calendar.
class DateTimePickerDialog : public RoundedDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 520;
    // How far ahead a run can be set: 365 days from now, counted to the end of that day.
    static constexpr qint64 kMaxAheadSeconds = 365LL * 24 * 60 * 60;

    static inline const QString kPastMessage = QStringLiteral("実行日時は現在より未来の時間を指定してください。");

    // Opens the dialog window-modal over `parent` with `initial` (now on `clock` when there is
    // none) and resumes once it is closed: the chosen local date-time, or nothing when it was
    // cancelled or went away with its parent. `clock` must outlive the dialog.
    static QCoro::Task<std::optional<QDateTime>>
    pick(QWidget* parent, const Clock& clock, std::optional<QDateTime> initial);

    DateTimePickerDialog(const Clock& clock, std::optional<QDateTime> initial, QWidget* parent = nullptr);

    // Why `date` at `time` (local) cannot be a run time when it is `now`, or an empty text when
    // it can. The same rule the dialog applies to "設定する"; the edit screen can apply it again
    // when it saves, since time has passed meanwhile.
    static QString problemWith(QDate date, QTime time, const QDateTime& now);

    // The date and time as currently chosen.
    QDate selectedDate() const { return date_; }
    QTime selectedTime() const;
    // The date-time "設定する" returned, once the dialog was accepted.
    std::optional<QDateTime> chosen() const { return result_; }

    // The first and the last day that can be chosen.
    QDate firstDay() const { return firstDay_; }
    QDate lastDay() const { return lastDay_; }

    // The parts, for the tests.
    QLabel* titleLabel() const { return title_; }
    QCalendarWidget* calendar() const { return calendar_; }
    // The month shown, "2027年3月".
    QLabel* monthLabel() const { return monthLabel_; }
    QComboBox* hourBox() const { return hour_; }
    QComboBox* minuteBox() const { return minute_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

public slots:
    // "設定する": closes with the chosen date-time when it can be a run time, otherwise says why
    // in the dialog and stays open.
    void confirm();

private:
    void applyTheme();
    void markDaysOutOfRange();
    void showProblem(const QString& text);

    const Clock& clock_;
    QDate firstDay_;
    QDate lastDay_;
    QDate date_;
    std::optional<QDateTime> result_;

    QLabel* title_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QLabel* monthLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QLabel* clockIcon_ = nullptr;
    QLabel* colon_ = nullptr;
    QComboBox* hour_ = nullptr;
    QComboBox* minute_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
