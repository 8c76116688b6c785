#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class Clock;
class DateTime;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SegmentedControl;

// The schedule editor of a cron task. In simple mode the user picks a frequency and its details
// from controls and the expression is built by SimpleCronConfig; in advanced mode the five-field
// expression is typed and checked with the scheduler's own parser. Below both it shows the
// expression and a status line, and under them, while the expression is valid, the next five
// times it fires (counted from the clock's now at each change), or "この式では実行されません" when
// it does not fire within five years.
//
// Every change is reported as (expression, valid): once while the field is built, after every
// change of a simple control, after every keystroke in advanced mode and after every mode switch.
// "Valid" means the scheduler reads the expression and it fires at some time: a weekly setting
// with no day, a monthly one with no day, a yearly one with no month, a time outside 00:00-23:59
// or an interval of 60 minutes or more is never reported as valid. The form refuses to save while
// the last report says invalid.
//
// Usage:
//   auto* field = new CronInputField(task.cronExpression().value_or(QString()), context.clock,
//                                    [this](const QString& expression, bool valid) { ... }, parent);
class CronInputField : public QWidget
{
    Q_OBJECT

public:
    using ChangeCallback = std::function<void(const QString& expression, bool valid)>;

    // `initialExpression` empty gives "* * * * *". The screens' `clock` (which must outlive the
    // field) gives the defaults of the simple controls that the expression does not set: the
    // time, and today's weekday, day and month as the first choice of a weekly, monthly or yearly
    // setting; and the moment the next runs are counted from. `onChange` (may be empty) is called
    // with the first report before the constructor returns.
    CronInputField(const QString& initialExpression,
                   const Clock& clock,
                   ChangeCallback onChange = {},
                   QWidget* parent = nullptr);

    QString expression() const { return expression_; }
    bool isValid() const { return valid_; }
    QString statusMessage() const { return status_; }
    bool isSimpleMode() const { return simple_; }
    // Switches mode as the toggle at the top does (and reports).
    void setSimpleMode(bool simple);

    // The text task cards and recipe cards show for an expression.
    static QString toReadableCron(const QString& expression);
    // One line of the next runs: "2026/12/16 (水) 09:00", with ":SS" when `withSeconds`.
    static QString nextRunLine(const DateTime& time, bool withSeconds);

    // The controls, for the edit screen's focus order and for tests.
    SegmentedControl* modeControl() const { return mode_; }
    QComboBox* hourBox() const { return hour_; }
    QComboBox* minuteBox() const { return minute_; }
    QComboBox* frequencyBox() const { return frequency_; }
    QLineEdit* minutelyIntervalEdit() const { return minutelyInterval_; }
    QLineEdit* dailyIntervalEdit() const { return dailyInterval_; }
    // The weekly, monthly and yearly controls are built the first time their frequency is chosen
    // (or one of them is asked for here): a form that opens on another frequency does not pay for
    // sixty buttons it never shows.
    // 1 = Monday ... 7 = Sunday.
    QPushButton* weekdayButton(int weekday);
    QRadioButton* monthlyByDayRadio();
    QRadioButton* monthlyByWeekdayRadio();
    QPushButton* monthDayButton(int day);
    QComboBox* monthlyWeekBox();
    QComboBox* monthlyWeekdayBox();
    QPushButton* monthButton(int month);
    QCheckBox* yearlyWeekdayCheck();
    QComboBox* yearlyWeekBox();
    QComboBox* yearlyWeekdayBox();
    QLineEdit* advancedEdit() const { return advanced_; }
    QLabel* expressionLabel() const { return expressionLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    // The next runs; hidden while the expression is invalid.
    QLabel* nextRunsLabel() const { return nextRunsLabel_; }

signals:
    void changed(const QString& expression, bool valid);

private:
    struct SimpleState
    {
        int hour = 0;
        int minute = 0;
        QString frequency = QStringLiteral("minutely");
        int minutelyInterval = 1;
        int dailyInterval = 1;
        QList<int> weeklyDays;
        QString monthlyType = QStringLiteral("day");
        QList<int> monthlyDays;
        int monthlyWeekNumber = 1;
        int monthlyWeekday = 1;
        QList<int> yearlyMonths;
        bool yearlyUseWeekday = false;
        int yearlyWeekNumber = 1;
        int yearlyWeekday = 1;
    };

    QWidget* buildSimplePanel();
    QWidget* buildAdvancedPanel();
    QFrame* buildStatusBox();
    QWidget* buildIntervalRow(QLineEdit*& edit, const QString& accessibleName, const QString& unit);
    QComboBox* weekBox(const QString& accessibleName);
    QComboBox* weekdayBox(const QString& accessibleName);
    QPushButton* toggleButton(const QString& text, const QString& accessibleName, int size);
    QLabel* fixedBox(QWidget* parent);
    // Each fills its (empty) panel once and shows the state in it.
    void ensureWeeklyControls();
    void ensureMonthlyControls();
    void ensureYearlyControls();

    // Shows the state in the controls without reporting anything.
    void showState();
    void showWeeklyState();
    void showMonthlyState();
    void showYearlyState();
    void showPanels();
    void applyTheme();

    // A simple control changed: build, check, report.
    void simpleChanged();
    void checkTyped();
    void setStatus(const QString& expression, const QString& message, bool valid);
    void showNextRuns();
    void report();

    // Toggles `value` in `set`, keeping at least one member.
    static void toggle(QList<int>& set, int value);
    void intervalEdited(QLineEdit* edit, int& interval);

    const Clock& clock_;
    ChangeCallback onChange_;
    SimpleState state_;
    bool simple_ = true;
    QString expression_;
    QString status_;
    bool valid_ = false;
    bool updating_ = false;

    SegmentedControl* mode_ = nullptr;
    QWidget* simplePanel_ = nullptr;
    QWidget* advancedPanel_ = nullptr;
    QWidget* timeSection_ = nullptr;
    QComboBox* hour_ = nullptr;
    QComboBox* minute_ = nullptr;
    QComboBox* frequency_ = nullptr;
    QWidget* minutelyPanel_ = nullptr;
    QLineEdit* minutelyInterval_ = nullptr;
    QWidget* dailyPanel_ = nullptr;
    QLineEdit* dailyInterval_ = nullptr;
    QWidget* weeklyPanel_ = nullptr;
    QList<QPushButton*> weekdayButtons_; // index weekday - 1
    QWidget* monthlyPanel_ = nullptr;
    QRadioButton* monthlyByDay_ = nullptr;
    QRadioButton* monthlyByWeekday_ = nullptr;
    QWidget* monthDayGrid_ = nullptr;
    QList<QPushButton*> dayButtons_; // index day - 1
    QWidget* monthlyWeekRow_ = nullptr;
    QComboBox* monthlyWeek_ = nullptr;
    QComboBox* monthlyWeekday_ = nullptr;
    QWidget* yearlyPanel_ = nullptr;
    QList<QPushButton*> monthButtons_; // index month - 1
    QCheckBox* yearlyUseWeekday_ = nullptr;
    QWidget* yearlyWeekRow_ = nullptr;
    QComboBox* yearlyWeek_ = nullptr;
    QComboBox* yearlyWeekday_ = nullptr;
    QLineEdit* advanced_ = nullptr;
    QFrame* statusBox_ = nullptr;
    QLabel* expressionLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* nextRunsLabel_ = nullptr;
    QList<QLabel*> clockIcons_;
};
