#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// A schedule the form-based editor can show without cron syntax: every N minutes, every N days at
// a time, chosen weekdays at a time, chosen days of the month or the n-th weekday of the month at
// a time, and chosen months on the 1st or on the n-th weekday at a time.
//
// It converts in both directions between such a schedule and a five-field cron expression
// (minute hour day-of-month month day-of-week, as CronExpression reads them) and renders it as a
// short Japanese sentence. The n-th weekday forms rely on the scheduler combining day of month and
// day of week with AND: "8-14" together with weekday 2 fires only on the second Tuesday.
//
// Nothing stores a SimpleCronConfig; tasks keep only the expression text.
class SimpleCronConfig
{
public:
    // Hour and minute. A value built by hand may hold anything; problem() refuses a time outside
    // 00:00-23:59, and tryParse never gives one.
    struct Time
    {
        int hour = 0;
        int minute = 0;

        friend bool operator==(const Time&, const Time&) = default;
    };

    // The defaults are the values of every field that a parsed expression does not set.
    struct Fields
    {
        Time time;                                      // every frequency except "minutely"
        QString frequency = QStringLiteral("minutely"); // "minutely", "daily", "weekly", "monthly", "yearly"
        int minutelyInterval = 1;
        int dailyInterval = 1;
        QList<int> weeklyDays;                       // 1 = Monday ... 7 = Sunday, in the order given
        QString monthlyType = QStringLiteral("day"); // "day" or "weekday" (n-th weekday)
        int monthlyInterval = 1;                     // month field "*/N"; only parsing sets anything else
        QList<int> monthlyDays;                      // 1-31, in the order given
        int monthlyWeekNumber = 1;                   // 1-5, see weekNumberToRange
        int monthlyWeekday = 1;                      // 1-7
        QList<int> yearlyMonths;                     // 1-12, in the order given
        bool yearlyUseWeekday = false;               // false: the 1st of each month; true: the n-th weekday
        int yearlyWeekNumber = 1;
        int yearlyWeekday = 1;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    SimpleCronConfig() = default;
    explicit SimpleCronConfig(Fields fields)
        : f_(std::move(fields))
    {
    }

    // None when the expression has no simple form. Never throws. Lists keep their order and any
    // duplicates; numbers may carry a sign and leading zeros ("09"), but a number that does not
    // fit in an int makes the expression not simple. An expression whose value would have a
    // problem() is not simple either ("70 25 * * *", "*/60 * * * *", "0 9 */0 * *"): the editor
    // and the task cards must never present a schedule that does not fire as an ordinary one.
    static std::optional<SimpleCronConfig> tryParse(QStringView expression);

    // A plain five-field expression; numbers without leading zeros, lists joined with ",", an
    // empty list written "*". An unknown frequency gives "* * * * *".
    QString toCronExpression() const;

    // "毎分", "15分ごと", "毎日 09:30", "毎週(月,水,金) 09:00", "毎月(1,15日) 09:00",
    // "毎月 第2火曜日 09:00", "毎年(4月) 第1月曜日 08:30", ...; "不明なスケジュール" for an unknown
    // frequency. A month interval other than 1 replaces "毎月" by "{N}か月ごと".
    QString toReadableString() const;

    // Why this setting cannot be saved as a schedule, in the words the editor shows; none when it
    // can. A weekly setting without a day, a monthly one without a day and a yearly one without a
    // month are refused (their expression would silently run daily or monthly instead), as are a
    // time outside 00:00-23:59, a minute interval outside 1-59, a day or month interval below 1,
    // and any built expression that the scheduler refuses or that can never match.
    std::optional<QString> problem() const;

    // What the editor says about an expression typed by hand, checked with the scheduler's own
    // parser: "Cron式を入力してください。" when it is empty, the format message when the scheduler
    // cannot read it, "この式に一致する日時がありません。" when it reads but can never fire
    // ("0 0 30 2 *", "0 60 * * *"); none when it is a usable schedule.
    static std::optional<QString> expressionProblem(QStringView expression);

    const Fields& fields() const { return f_; }

    Time time() const { return f_.time; }
    const QString& frequency() const { return f_.frequency; }
    int minutelyInterval() const { return f_.minutelyInterval; }
    int dailyInterval() const { return f_.dailyInterval; }
    const QList<int>& weeklyDays() const { return f_.weeklyDays; }
    const QString& monthlyType() const { return f_.monthlyType; }
    int monthlyInterval() const { return f_.monthlyInterval; }
    const QList<int>& monthlyDays() const { return f_.monthlyDays; }
    int monthlyWeekNumber() const { return f_.monthlyWeekNumber; }
    int monthlyWeekday() const { return f_.monthlyWeekday; }
    const QList<int>& yearlyMonths() const { return f_.yearlyMonths; }
    bool yearlyUseWeekday() const { return f_.yearlyUseWeekday; }
    int yearlyWeekNumber() const { return f_.yearlyWeekNumber; }
    int yearlyWeekday() const { return f_.yearlyWeekday; }

    friend bool operator==(const SimpleCronConfig&, const SimpleCronConfig&) = default;

    // The pieces the parser and the editor share.

    // "*" gives an empty list; otherwise every ","-separated piece must be an integer ("1,,3" and
    // "1-5" give none).
    static std::optional<QList<int>> parseList(QStringView text);
    // "*" gives 1; "*/k" gives k (any integer, 0 and negatives included); anything else none.
    static std::optional<int> parseInterval(QStringView text);
    // The week of the month a day range stands for: "1-7" 1, "8-14" 2, "15-21" 3, "22-28" 4,
    // "25-31" 5 (the last week overlaps the fourth); any other text 0.
    static int rangeToWeekNumber(QStringView text);
    // The day range of a week number; "1-7" for a number outside 1-5.
    static QString weekNumberToRange(int weekNumber);
    // "第1" ... "第4", "最後" for 5; "" for a number outside 1-5.
    static QString weekNumberLabel(int weekNumber);
    // "月" for 1 ... "日" for 7; "" for any other number (0 is not Sunday here).
    static QString weekdayName(int weekday);

private:
    // The form the expression is written in, problems or not.
    static std::optional<SimpleCronConfig> parseForm(QStringView expression);

    Fields f_;
};
