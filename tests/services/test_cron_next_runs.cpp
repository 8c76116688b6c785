// The next firing times of cron expressions: every field form, both day fields, seconds, leap
// years and month ends, never-firing expressions, and the clocks' changes in zones with daylight
// saving time (set through TZ); and the scheduler firing exactly those times through such changes.

#include "services/schedule/cron_expression.h"
#include "services/schedule/cron_scheduler.h"

#include <QDate>
#include <QTest>

#include <ctime>
#include <functional>
#include <thread>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

namespace {

// Sets TZ for as long as it lives.
class TimeZoneVariable
{
public:
    // Saves the old value before overwriting it. The variable belongs to the whole process, so two
    // of these must not overlap in different threads.
    explicit TimeZoneVariable(const QByteArray& zone)
        : previous_(qgetenv("TZ"))
        , hadOne_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone rules, which tzset() reloads from TZ.
        tzset();
    }
    ~TimeZoneVariable()
    {
        if (hadOne_) {
            qputenv("TZ", previous_);
        } else {
            // An unset TZ means the system's default zone, whereas an empty one is commonly taken
            // as UTC, so the variable is removed rather than set to an empty value.
            qunsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the variable a second time, possibly while another zone should be in
    // force.
    TimeZoneVariable(const TimeZoneVariable&) = delete;
    TimeZoneVariable& operator=(const TimeZoneVariable&) = delete;

private:
    QByteArray previous_;
    bool hadOne_;
};

// Runs `work` in `zone`. Local-time conversions remember offsets per thread, so the work gets a
// thread of its own that starts with nothing remembered from another zone.
QStringList inZone(const QByteArray& zone, const std::function<QStringList()>& work)
{
    // Declared before the thread and destroyed after join(), so the zone stays set for as long as
    // `work` runs and TZ is not changed under it.
    TimeZoneVariable tz(zone);
    QStringList result;
    std::thread thread([&] { result = work(); });
    // Also makes the thread's write to `result` visible here before it is returned.
    thread.join();
    return result;
}

// "2025-10-26T02:30:00+02:00": the local time and its offset from UTC, so that the two passes of a
// repeated hour read differently.
QString stamp(const DateTime& time)
{
    // The local fields are read as if they were UTC, and the distance to the real instant is the
    // offset. For 02:30 on 2025-10-26 in Berlin's first pass the real instant is 00:30 UTC, so the
    // difference is 7200 seconds, or 120 minutes, written as +02:00. In the second pass it is 60
    // minutes.
    const DateTime::LocalParts p = time.localParts();
    const QDateTime wall(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
    const qint64 offsetMinutes = (wall.toSecsSinceEpoch() - time.millisecondsSinceEpoch() / 1000) / 60;
    // The sign is written separately because a QTime cannot be negative: -240 minutes becomes '-'
    // followed by 04:00.
    return wall.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offsetMinutes < 0 ? u'-' : u'+') +
           QTime(0, 0).addSecs(std::abs(offsetMinutes) * 60).toString(u"HH:mm"_s);
}

QStringList stamps(const QList<DateTime>& times)
{
    QStringList result;
    for (const DateTime& time : times) {
        result.append(stamp(time));
    }
    return result;
}

// Text without an offset is read as local time in the current zone, so this has to be called
// inside inZone() when a row names its own zone. Bad text ends the whole run, as it is a mistake
// in a table and not a test result.
DateTime parsed(const QString& text)
{
    const std::optional<DateTime> time = DateTime::parse(text);
    if (!time) {
        qFatal("bad time in the test data: %s", qPrintable(text));
    }
    return *time;
}

} // namespace

class TestCronNextRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // The scheduler test runs on this thread, in a zone whose clocks change.
        qputenv("TZ", "Europe/Berlin");
        // Placed ahead of the tests because offsets are remembered per thread, and this thread
        // should start out with Berlin's.
        tzset();
    }

    // `from` is local time in the row's zone unless it carries an offset. The expected stamps
    // spell out the offset, so a result at the right wall time but in the wrong pass of a repeated
    // hour still fails.
    void nextRuns_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");

        const QByteArray utc = "UTC";
        QTest::newRow("every minute, from mid-minute")
            << utc << u"* * * * *"_s << u"2025-01-01T00:00:30"_s << 3
            << QStringList{
                   u"2025-01-01T00:01:00+00:00"_s, u"2025-01-01T00:02:00+00:00"_s, u"2025-01-01T00:03:00+00:00"_s};
        // A start that is itself a firing time is not returned; the first result is a day later.
        QTest::newRow("strictly after a firing time")
            << utc << u"0 12 * * *"_s << u"2025-01-01T12:00:00"_s << 2
            << QStringList{u"2025-01-02T12:00:00+00:00"_s, u"2025-01-03T12:00:00+00:00"_s};
        // The start is 00:00:00.999, and the next whole second follows only a millisecond later;
        // it must be neither skipped nor rounded back to 00:00:00.
        QTest::newRow("a fraction of a second before the next")
            << utc << u"* * * * * *"_s << u"2025-01-01T00:00:00.999"_s << 2
            << QStringList{u"2025-01-01T00:00:01+00:00"_s, u"2025-01-01T00:00:02+00:00"_s};
        QTest::newRow("seconds list") << utc << u"10,40 * * * * *"_s << u"2025-01-01T00:00:40"_s << 3
                                      << QStringList{u"2025-01-01T00:01:10+00:00"_s,
                                                     u"2025-01-01T00:01:40+00:00"_s,
                                                     u"2025-01-01T00:02:10+00:00"_s};
        QTest::newRow("seconds step into the next year")
            << utc << u"*/20 59 23 31 12 *"_s << u"2025-12-31T23:59:30"_s << 3
            << QStringList{
                   u"2025-12-31T23:59:40+00:00"_s, u"2026-12-31T23:59:00+00:00"_s, u"2026-12-31T23:59:20+00:00"_s};
        QTest::newRow("six fields at second 0")
            << utc << u"0 */30 * * * *"_s << u"2025-01-01T00:00:00"_s << 2
            << QStringList{u"2025-01-01T00:30:00+00:00"_s, u"2025-01-01T01:00:00+00:00"_s};
        // The minutes are 1, 4, 7 and 10. From 08:05 the hour still offers 7 and 10, then the
        // search moves to the next day and returns to minute 1.
        QTest::newRow("minute range with step")
            << utc << u"1-10/3 8 * * *"_s << u"2025-01-01T08:05:00"_s << 3
            << QStringList{
                   u"2025-01-01T08:07:00+00:00"_s, u"2025-01-01T08:10:00+00:00"_s, u"2025-01-02T08:01:00+00:00"_s};
        QTest::newRow("hour list") << utc << u"30 9,17 * * *"_s << u"2025-01-01T10:00:00"_s << 3
                                   << QStringList{u"2025-01-01T17:30:00+00:00"_s,
                                                  u"2025-01-02T09:30:00+00:00"_s,
                                                  u"2025-01-02T17:30:00+00:00"_s};
        // Hours 0, 8 and 16 are allowed and the start at 16:00 is excluded, so the carry goes
        // through the end of the day and of January at once.
        QTest::newRow("hour step across midnight")
            << utc << u"0 */8 * * *"_s << u"2025-01-31T16:00:00"_s << 2
            << QStringList{u"2025-02-01T00:00:00+00:00"_s, u"2025-02-01T08:00:00+00:00"_s};
        // February, April and June have no 31st and are passed over, not replaced by their last
        // day.
        QTest::newRow("31st skips the short months")
            << utc << u"0 0 31 * *"_s << u"2025-01-31T00:00:00"_s << 3
            << QStringList{
                   u"2025-03-31T00:00:00+00:00"_s, u"2025-05-31T00:00:00+00:00"_s, u"2025-07-31T00:00:00+00:00"_s};
        // Once a larger unit advances, the smaller ones must restart at their lowest allowed
        // values; nothing of 10:20:30 may remain in the result.
        QTest::newRow("into the next year from a time of day")
            << utc << u"0 0 1 1 *"_s << u"2025-06-15T10:20:30"_s << 1 << QStringList{u"2026-01-01T00:00:00+00:00"_s};
        QTest::newRow("month list") << utc << u"0 0 1 1,7 *"_s << u"2025-03-01T00:00:00"_s << 2
                                    << QStringList{u"2025-07-01T00:00:00+00:00"_s, u"2026-01-01T00:00:00+00:00"_s};
        QTest::newRow("29 february, leap years only")
            << utc << u"0 0 29 2 *"_s << u"2025-01-01T00:00:00"_s << 2
            << QStringList{u"2028-02-29T00:00:00+00:00"_s, u"2032-02-29T00:00:00+00:00"_s};
        QTest::newRow("2000 was a leap year")
            << utc << u"0 0 29 2 *"_s << u"1999-01-01T00:00:00"_s << 1 << QStringList{u"2000-02-29T00:00:00+00:00"_s};
        // Years divisible by 100 but not by 400 have no 29 February, which makes the gap from 2096
        // to 2104 eight years.
        QTest::newRow("2100 is no leap year")
            << utc << u"0 0 29 2 *"_s << u"2096-03-01T00:00:00"_s << 1 << QStringList{u"2104-02-29T00:00:00+00:00"_s};
        QTest::newRow("both day fields: friday the 13th")
            << utc << u"0 0 13 * 5"_s << u"2025-01-01T00:00:00"_s << 3
            << QStringList{
                   u"2025-06-13T00:00:00+00:00"_s, u"2026-02-13T00:00:00+00:00"_s, u"2026-03-13T00:00:00+00:00"_s};
        // Such a Monday comes only every 28 years within a century; after 2016 the next is in
        // 2044, so the default search must reach at least 19 years ahead.
        QTest::newRow("29 february on a monday, decades on")
            << utc << u"0 0 29 2 1"_s << u"2025-01-01T00:00:00"_s << 1 << QStringList{u"2044-02-29T00:00:00+00:00"_s};
        QTest::newRow("sunday as 0") << utc << u"0 9 * * 0"_s << u"2025-01-01T00:00:00"_s << 2
                                     << QStringList{u"2025-01-05T09:00:00+00:00"_s, u"2025-01-12T09:00:00+00:00"_s};
        QTest::newRow("weekdays over a weekend")
            << utc << u"0 9 * * 1-5"_s << u"2025-01-03T09:00:00"_s << 2
            << QStringList{u"2025-01-06T09:00:00+00:00"_s, u"2025-01-07T09:00:00+00:00"_s};
        QTest::newRow("last minute of the year") << utc << u"59 23 31 12 *"_s << u"2025-12-31T23:59:00"_s << 1
                                                 << QStringList{u"2026-12-31T23:59:00+00:00"_s};
        QTest::newRow("count 0") << utc << u"* * * * *"_s << u"2025-01-01T00:00:00"_s << 0 << QStringList{};

        // For this and the following rows the search must come back empty-handed instead of
        // running on without end.
        QTest::newRow("never: 30 february") << utc << u"0 0 30 2 *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};
        QTest::newRow("never: 31 february") << utc << u"0 0 31 2 *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};
        QTest::newRow("never: 31st of the short months")
            << utc << u"0 0 31 4,6,9,11 *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};
        QTest::newRow("never: minute 60") << utc << u"60 * * * *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};
        QTest::newRow("never: second 60") << utc << u"60 * * * * *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};
        QTest::newRow("never: month 13") << utc << u"0 0 * 13 *"_s << u"2025-01-01T00:00:00"_s << 5 << QStringList{};

        // Europe/Berlin: 2025-03-30 02:00 -> 03:00, 2025-10-26 03:00 -> 02:00.
        const QByteArray berlin = "Europe/Berlin";
        // On 30 March the clock jumps from 02:00 to 03:00, so 02:30 does not exist. The firing is
        // dropped, not moved to 03:30, and the next is on the 31st.
        QTest::newRow("berlin: the skipped time fires nothing")
            << berlin << u"30 2 * * *"_s << u"2025-03-29T12:00:00"_s << 2
            << QStringList{u"2025-03-31T02:30:00+02:00"_s, u"2025-04-01T02:30:00+02:00"_s};
        // The three marks of hour 2 vanish. 01:40+01:00 and 03:00+02:00 are only 20 minutes apart
        // in real time.
        QTest::newRow("berlin: around the skipped hour")
            << berlin << u"*/20 1-3 * * *"_s << u"2025-03-30T00:00:00"_s << 6
            << QStringList{u"2025-03-30T01:00:00+01:00"_s,
                           u"2025-03-30T01:20:00+01:00"_s,
                           u"2025-03-30T01:40:00+01:00"_s,
                           u"2025-03-30T03:00:00+02:00"_s,
                           u"2025-03-30T03:20:00+02:00"_s,
                           u"2025-03-30T03:40:00+02:00"_s};
        QTest::newRow("berlin: seconds around the skipped hour")
            << berlin << u"*/30 59 1,3 * * *"_s << u"2025-03-30T01:59:00"_s << 3
            << QStringList{
                   u"2025-03-30T01:59:30+01:00"_s, u"2025-03-30T03:59:00+02:00"_s, u"2025-03-30T03:59:30+02:00"_s};
        // 02:00 to 02:40 occur twice, first at +02:00 and again at +01:00. Only the first pass
        // fires, so the fourth result is already on the 27th.
        QTest::newRow("berlin: the repeated hour fires once")
            << berlin << u"*/20 2 * * *"_s << u"2025-10-26T01:00:00"_s << 4
            << QStringList{u"2025-10-26T02:00:00+02:00"_s,
                           u"2025-10-26T02:20:00+02:00"_s,
                           u"2025-10-26T02:40:00+02:00"_s,
                           u"2025-10-27T02:00:00+01:00"_s};
        // Between 02:00+02:00 and 03:00+01:00 two real hours pass, because the second 02:00 is
        // left out.
        QTest::newRow("berlin: hourly through the repeated hour")
            << berlin << u"0 * * * *"_s << u"2025-10-26T00:30:00"_s << 4
            << QStringList{u"2025-10-26T01:00:00+02:00"_s,
                           u"2025-10-26T02:00:00+02:00"_s,
                           u"2025-10-26T03:00:00+01:00"_s,
                           u"2025-10-26T04:00:00+01:00"_s};
        // The offset is needed because 02:10 alone could mean either pass. Although 02:20 and
        // 02:40 are still to come, they repeat local times that have already passed, so the first
        // result is 03:00.
        QTest::newRow("berlin: from within the second pass")
            << berlin << u"*/20 2-3 * * *"_s << u"2025-10-26T02:10:00+01:00"_s << 3
            << QStringList{
                   u"2025-10-26T03:00:00+01:00"_s, u"2025-10-26T03:20:00+01:00"_s, u"2025-10-26T03:40:00+01:00"_s};

        // America/New_York: 2025-03-09 02:00 -> 03:00, 2025-11-02 02:00 -> 01:00.
        const QByteArray newYork = "America/New_York";
        QTest::newRow("new york: the skipped hour") << newYork << u"0 2 * * *"_s << u"2025-03-08T12:00:00"_s << 1
                                                    << QStringList{u"2025-03-10T02:00:00-04:00"_s};
        // 01:30 fires in the first pass, still at -04:00; the next day is already at -05:00.
        QTest::newRow("new york: the repeated hour")
            << newYork << u"30 1 * * *"_s << u"2025-11-01T12:00:00"_s << 2
            << QStringList{u"2025-11-02T01:30:00-04:00"_s, u"2025-11-03T01:30:00-05:00"_s};

        // Lord Howe Island moves its clocks by half an hour: 2025-10-05 02:00 -> 02:30.
        QTest::newRow("lord howe: half an hour skipped")
            << QByteArray("Australia/Lord_Howe") << u"*/15 2 * 10 0"_s << u"2025-10-05T00:00:00"_s << 3
            << QStringList{
                   u"2025-10-05T02:30:00+11:00"_s, u"2025-10-05T02:45:00+11:00"_s, u"2025-10-12T02:00:00+11:00"_s};
    }

    void nextRuns()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expression);
        QFETCH(QString, from);
        QFETCH(int, count);
        QFETCH(QStringList, expected);

        const CronExpression cron = CronExpression::parse(expression);
        // parsed() is called inside the lambda, since the start has to be read under the row's
        // zone as well.
        QCOMPARE(inZone(zone, [&] { return stamps(cron.nextRuns(parsed(from), count)); }), expected);
    }

    void searchStopsAtTheHorizon_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("withinYears");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("29 february on a monday, 5 years") << u"0 0 29 2 1"_s << 5 << QStringList{};
        // 2025 plus 19 reaches 2044, just far enough for the single result that five years cannot
        // find.
        QTest::newRow("29 february on a monday, 19 years")
            << u"0 0 29 2 1"_s << 19 << QStringList{u"2044-02-29T00:00:00+00:00"_s};
        // Ten results are asked for and two come back: the horizon's year, 2027, is included and
        // 2028 is not.
        QTest::newRow("new year, up to the horizon's year")
            << u"0 0 1 1 *"_s << 2 << QStringList{u"2026-01-01T00:00:00+00:00"_s, u"2027-01-01T00:00:00+00:00"_s};
    }

    void searchStopsAtTheHorizon()
    {
        QFETCH(QString, expression);
        QFETCH(int, withinYears);
        QFETCH(QStringList, expected);

        const CronExpression cron = CronExpression::parse(expression);
        QCOMPARE(
            inZone("UTC", [&] { return stamps(cron.nextRuns(parsed(u"2025-06-01T00:00:00"_s), 10, withinYears)); }),
            expected);
    }

    // The field-by-field walk against a plain test of every minute (or second) in a stretch: both
    // must find the same times, in a zone whose clocks go back and forth in that stretch.
    void walkAgreesWithMatchingEveryStep_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("days");

        QTest::newRow("steps in minute and hour") << u"*/7 */5 * * *"_s << u"2025-03-28T00:00:00"_s << 4;
        QTest::newRow("ranges and lists") << u"5,50 1-3,22 * * *"_s << u"2025-10-24T00:00:00"_s << 4;
        // Both day fields together select the first Monday of each month, at each full hour.
        QTest::newRow("day of month and week") << u"0 * 1-7 * 1"_s << u"2025-01-01T00:00:00"_s << 100;
        // 400 days from January 2024 take in a leap year's February and the turn of the year.
        QTest::newRow("month ends") << u"59 23 28-31 * *"_s << u"2024-01-01T00:00:00"_s << 400;
        QTest::newRow("seconds") << u"*/13 */7 1-3 * * *"_s << u"2025-10-25T00:00:00"_s << 2;
    }

    void walkAgreesWithMatchingEveryStep()
    {
        QFETCH(QString, expression);
        QFETCH(QString, from);
        QFETCH(int, days);

        const CronExpression cron = CronExpression::parse(expression);
        // Without a seconds field matches() holds for the whole minute, so stepping by seconds
        // would count one firing 60 times.
        const qint64 step = cron.hasSeconds() ? 1 : 60;
        QStringList walked;
        QStringList stepped;
        inZone("Europe/Berlin", [&] {
            const DateTime start = parsed(from);
            const DateTime end = start.addSeconds(qint64{days} * 86400);
            // Begins one step after the start because nextRuns() excludes its start; `end` is
            // excluded on both sides.
            for (DateTime time = start.addSeconds(step); time < end; time = time.addSeconds(step)) {
                // matches() looks at the local fields and so holds in both passes of a repeated
                // hour; the second condition drops the second pass, as nextRuns() does.
                if (cron.matches(time) && !time.isRepeatedLocalTime()) {
                    stepped.append(stamp(time));
                }
            }
            // Asks for one more than the stepping found, so that a surplus time inside the stretch
            // appears as a difference. The extra result normally lies at or past `end` and is
            // filtered out.
            for (const DateTime& time : cron.nextRuns(start, static_cast<int>(stepped.size()) + 1)) {
                if (time < end) {
                    walked.append(stamp(time));
                }
            }
            // The results leave through the captured lists; the return value only satisfies the
            // signature inZone() expects.
            return QStringList{};
        });
        // Two empty lists would compare equal and prove nothing.
        QVERIFY(!stepped.isEmpty());
        QCOMPARE(walked, stepped);
    }

    // Ticked every minute through both of Berlin's changes, the scheduler fires exactly at the
    // times nextRuns() gives: nothing for the skipped hour, and the repeated hour's minutes once.
    void schedulerFiresTheNextRuns_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("from");

        QTest::newRow("spring, quarter hours") << u"*/15 * * * *"_s << u"2025-03-30T00:00:00"_s;
        // Starts a day early, so the three days hold a normal firing on the 29th, none on the 30th
        // and one on the 31st.
        QTest::newRow("spring, 02:30 daily") << u"30 2 * * *"_s << u"2025-03-29T00:00:00"_s;
        QTest::newRow("autumn, quarter hours") << u"*/15 * * * *"_s << u"2025-10-26T00:00:00"_s;
        // Hour 2 lasts 120 real minutes on the 26th, but only the 60 of the first pass may fire.
        QTest::newRow("autumn, every minute of 02:xx") << u"* 2 * * *"_s << u"2025-10-26T00:00:00"_s;
        QTest::newRow("autumn, 02:30 daily") << u"30 2 * * *"_s << u"2025-10-25T00:00:00"_s;
    }

    void schedulerFiresTheNextRuns()
    {
        QFETCH(QString, expression);
        QFETCH(QString, from);

        const DateTime start = parsed(from);
        const DateTime end = start.addSeconds(3 * 86400);
        // This clock stays at the start; time moves forward only through the value passed to
        // tick().
        CronScheduler scheduler([&] { return start; });
        DateTime now = start;
        QStringList fired;
        // Captures `now` by reference to record the tick it runs in. It has no co_await and so
        // does not suspend; co_return is what makes it a coroutine.
        scheduler.schedule(CronExpression::parse(expression), [&]() -> QCoro::Task<> {
            fired.append(stamp(now));
            co_return;
        });
        // Advances the outer `now` that the job reads; a loop variable of its own would leave each
        // stamp at the start. Steps are real minutes, so the repeated hour is ticked through twice
        // and the skipped one not at all.
        for (now = start.addSeconds(60); now < end; now = now.addSeconds(60)) {
            scheduler.tick(now);
        }

        QStringList expected;
        // Three days hold at most 4320 minutes, so a count of 10000 cannot cut the list short.
        for (const DateTime& time : CronExpression::parse(expression).nextRuns(start, 10000)) {
            if (time < end) {
                expected.append(stamp(time));
            }
        }
        // Makes sure the row expects firings, since a scheduler that never fires would otherwise
        // pass.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(fired, expected);
    }
};

QTEST_GUILESS_MAIN(TestCronNextRuns)
#include "test_cron_next_runs.moc"
