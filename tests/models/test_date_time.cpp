/*
 * Checks how DateTime reads ISO text, writes it back and converts between local time and
 * microseconds since the epoch. Fixed tables cover accepted and rejected texts, while the zone
 * tests take QDateTime as the reference and compare minute by minute. Those tests change the
 * process-wide TZ variable through a scope guard, so they rely on nothing else reading or setting
 * it at the same time. DateTime remembers zone offsets for a while, which is why one zone test
 * works in a fresh thread and the other retries its comparisons.
 */
#include "models/date_time.h"

#include <QScopeGuard>
#include <QTest>

#include <thread>

namespace {

// Sets TZ for as long as it lives.
class TimeZoneVariable
{
public:
    // Both members are read in the initialiser list, before the body overwrites the variable they
    // record.
    explicit TimeZoneVariable(const QByteArray& zone)
        : previous_(qgetenv("TZ"))
        , hadOne_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
    }
    ~TimeZoneVariable()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so the flag
        // decides. Restoring an unset TZ as an empty one could select UTC instead of the machine's
        // zone.
        if (hadOne_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
    }
    // A copy would restore the variable a second time, possibly after another guard had set it.
    TimeZoneVariable(const TimeZoneVariable&) = delete;
    TimeZoneVariable& operator=(const TimeZoneVariable&) = delete;

private:
    QByteArray previous_;
    bool hadOne_;
};

// Compares every minute of the three local days around `day` with what the system's own
// conversions give, both ways; returns the first difference.
QString differencesAround(const QDate& day)
{
    // Starting a day early and ending a day late keeps the change inside the range whichever side
    // of midnight UTC it falls on: 3 × 1440 minutes, read and written.
    for (QDate date = day.addDays(-1); date <= day.addDays(1); date = date.addDays(1)) {
        for (int minute = 0; minute < 24 * 60; ++minute) {
            // Minute 605, for example, becomes 10:05:07; the constant 7 shows whether seconds
            // survive the conversion.
            const QTime time(minute / 60, minute % 60, 7);
            const QString text =
                date.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(u"HH:mm:ss") + QStringLiteral(".123456");
            // A wall-clock time skipped by the zone has no answer: the C library's guess depends on
            // the conversions it did before.
            const QDateTime system(date, time, Qt::LocalTime);
            // The time has whole seconds, so the fraction .123456 is simply 123456 microseconds on
            // top.
            const qint64 expected = system.toMSecsSinceEpoch() * 1000 + 123456;
            const std::optional<DateTime> parsed = DateTime::parse(text);
            if (system.isValid() && (!parsed || parsed->microsecondsSinceEpoch() != expected)) {
                return QStringLiteral("read %1").arg(text);
            }
            // The same digits are now taken as UTC, so the loop walks through instants and meets
            // both passes of a repeated hour. In Berlin on 2025-10-26, 00:30 and 01:30 UTC are
            // both 02:30 local time.
            const qint64 instant = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant, Qt::LocalTime);
            // The 42 microseconds lie below QDateTime's millisecond resolution, so the expected
            // text below appends them as the literal digits 042 after zzz.
            const DateTime value = DateTime::fromMicrosecondsSinceEpoch(instant * 1000 + 42);
            const DateTime::LocalParts parts = value.localParts();
            const bool same = parts.year == local.date().year() && parts.month == local.date().month() &&
                              parts.day == local.date().day() && parts.dayOfWeek == local.date().dayOfWeek() &&
                              parts.hour == local.time().hour() && parts.minute == local.time().minute() &&
                              parts.second == local.time().second() && parts.microsecond == 42 &&
                              value.toIsoString() == local.toString(u"yyyy-MM-ddTHH:mm:ss.zzz042");
            if (!same) {
                return QStringLiteral("wrote %1 UTC as %2").arg(text, value.toIsoString());
            }
        }
    }
    // An empty string means that no difference was found.
    return {};
}

} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
    // These texts are already in the written form: three fraction digits when the microseconds are
    // a whole number of milliseconds, otherwise six, and a sign with six year digits beyond year
    // 9999.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds") << QStringLiteral("2025-03-01T09:30:00.000");
        QTest::newRow("microseconds") << QStringLiteral("2025-03-01T09:30:00.123456");
        QTest::newRow("millis only") << QStringLiteral("2025-03-01T09:30:00.120");
        QTest::newRow("one microsecond") << QStringLiteral("1999-12-31T23:59:59.000001");
        QTest::newRow("five-digit year") << QStringLiteral("+010000-01-01T00:00:00.000");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        const auto parsed = DateTime::parse(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->toIsoString(), text);
    }

    void readsOtherIsoForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("no fraction") << QStringLiteral("2025-03-01T09:30:00")
                                     << QStringLiteral("2025-03-01T09:30:00.000");
        QTest::newRow("space separator") << QStringLiteral("2025-03-01 09:30")
                                         << QStringLiteral("2025-03-01T09:30:00.000");
        QTest::newRow("date only") << QStringLiteral("2025-03-01") << QStringLiteral("2025-03-01T00:00:00.000");
        QTest::newRow("basic form") << QStringLiteral("20250301T093000") << QStringLiteral("2025-03-01T09:30:00.000");
        // The seventh digit is dropped, not rounded; rounding would give .123457.
        QTest::newRow("nanoseconds cut") << QStringLiteral("2025-03-01T09:30:00.1234567")
                                         << QStringLiteral("2025-03-01T09:30:00.123456");
    }

    void readsOtherIsoForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto parsed = DateTime::parse(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->toIsoString(), written);
    }

    void zoneDesignatorGivesThatInstant()
    {
        const auto utc = DateTime::parse(u"2025-03-01T00:00:00.250Z");
        const auto offset = DateTime::parse(u"2025-03-01T09:00:00.250+09:00");
        QVERIFY(utc && offset);
        // 09:00 at +09:00 is 00:00 UTC, so both texts name one instant whatever zone the machine
        // is in.
        QCOMPARE(*utc, *offset);
        const QDateTime expected(QDate(2025, 3, 1), QTime(0, 0, 0, 250), Qt::UTC);
        QCOMPARE(utc->millisecondsSinceEpoch(), expected.toMSecsSinceEpoch());
        // Written back as local wall-clock time of that instant.
        QCOMPARE(utc->toIsoString(), DateTime::fromQDateTime(expected).toIsoString());
    }

    void rejectsGarbage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("words") << QStringLiteral("yesterday");
        QTest::newRow("month 13") << QStringLiteral("2025-13-01T00:00:00");
        // The form is right but the day does not exist, so matching digits alone is not enough.
        QTest::newRow("february 30") << QStringLiteral("2025-02-30T00:00:00");
        QTest::newRow("hour 25") << QStringLiteral("2025-03-01T25:00:00");
        QTest::newRow("trailing text") << QStringLiteral("2025-03-01T09:30:00.000abc");
        // The syntax is the one accepted for +010000, but a signed 64-bit count of microseconds
        // reaches only about 292,000 years either side of 1970. The conversion must report this
        // instead of wrapping around.
        QTest::newRow("beyond the time range") << QStringLiteral("+999999-12-31T23:59:59.999999");
        QTest::newRow("beyond the range, with zone") << QStringLiteral("-999999-01-01T00:00:00Z");
    }

    void rejectsGarbage()
    {
        QFETCH(QString, text);
        QVERIFY(!DateTime::parse(text).has_value());
    }

    // Local time is converted through remembered offsets per hour; around every kind of change of
    // a zone's offset the results must be exactly the system's.
    void conversionsMatchTheSystemAroundOffsetChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        // The rows differ in how the offset moves: a full hour, Lord Howe's half hour, Kathmandu's
        // 15 minutes from +05:30 to +05:45, and Samoa's jump over the whole of 30 December 2011.
        // Offsets that are not whole hours put a change inside a UTC hour, where one offset per
        // hour would not do.
        QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << QDate(2025, 3, 30);
        QTest::newRow("Berlin, autumn") << QByteArray("Europe/Berlin") << QDate(2025, 10, 26);
        QTest::newRow("St. John's, half-hour zone") << QByteArray("America/St_Johns") << QDate(2025, 3, 9);
        QTest::newRow("St. John's, autumn") << QByteArray("America/St_Johns") << QDate(2025, 11, 2);
        QTest::newRow("Lord Howe, half-hour shift") << QByteArray("Australia/Lord_Howe") << QDate(2025, 4, 6);
        QTest::newRow("Lord Howe, spring") << QByteArray("Australia/Lord_Howe") << QDate(2025, 10, 5);
        QTest::newRow("Samoa skips a day") << QByteArray("Pacific/Apia") << QDate(2011, 12, 30);
        QTest::newRow("Kathmandu, 45 minutes") << QByteArray("Asia/Kathmandu") << QDate(1986, 1, 1);
    }

    void conversionsMatchTheSystemAroundOffsetChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        TimeZoneVariable tz(zone);
        // A thread of its own starts with nothing remembered from another zone.
        QString difference;
        std::thread check([&] { difference = differencesAround(day); });
        // The lambda writes to a local by reference, so the join must come before the result is
        // read and before tz restores the variable.
        check.join();
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // What is remembered of the zone is forgotten soon, so a change of the machine's zone is
    // followed while the program runs.
    void changeOfZoneIsFollowed()
    {
        const QString text = QStringLiteral("2025-01-15T12:00:00.000");
        const qint64 noonUtc = QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        const auto read = [&text] {
            return DateTime::parse(text)->millisecondsSinceEpoch();
        };
        const auto written = [noonUtc] {
            return DateTime::fromMicrosecondsSinceEpoch(noonUtc * 1000).toIsoString();
        };
        // Taken while the original zone is still in force, as the value to expect again after the
        // guard is gone.
        const qint64 before = QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();
        const QString writtenBefore =
            QDateTime::fromMSecsSinceEpoch(noonUtc, Qt::LocalTime).toString(Qt::ISODateWithMs);
        // This first read also makes DateTime remember the original zone, so the next step has
        // something outdated to replace.
        QCOMPARE(read(), before);
        {
            TimeZoneVariable tz("Asia/Tokyo");
            // Noon in Tokyo is 03:00 UTC, nine hours before noon UTC. QTRY_COMPARE repeats the
            // call until it matches or times out, which gives the remembered offset time to
            // expire.
            QTRY_COMPARE(read(), noonUtc - 9 * 3600 * 1000);
            QTRY_COMPARE(written(), QStringLiteral("2025-01-15T21:00:00.000"));
        }
        // The guard's scope has ended, so TZ is back and the old results must return, again after
        // a delay.
        QTRY_COMPARE(read(), before);
        QTRY_COMPARE(written(), writtenBefore);
    }

    void displayForms()
    {
        // The last argument is in microseconds: 42000 shows as .042, and the plain display form
        // leaves the fraction out.
        const DateTime t = DateTime::fromLocal(2025, 3, 1, 9, 5, 7, 42000);
        QCOMPARE(t.toDisplayString(), QStringLiteral("2025-03-01 09:05:07"));
        QCOMPARE(t.toDisplayStringWithMilliseconds(), QStringLiteral("2025-03-01 09:05:07.042"));
        const DateTime::LocalParts p = t.localParts();
        // Days count from Monday as 1, as in QDate.
        QCOMPARE(p.dayOfWeek, 6); // a Saturday
        QCOMPARE(p.microsecond, 42000);
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "test_date_time.moc"
