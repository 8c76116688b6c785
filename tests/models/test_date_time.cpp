#include "models/date_time.h"

#include <QTest>

class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("february 30") << QStringLiteral("2025-02-30T00:00:00");
        QTest::newRow("hour 25") << QStringLiteral("2025-03-01T25:00:00");
        QTest::newRow("trailing text") << QStringLiteral("2025-03-01T09:30:00.000abc");
        QTest::newRow("beyond the time range") << QStringLiteral("+999999-12-31T23:59:59.999999");
        QTest::newRow("beyond the range, with zone") << QStringLiteral("-999999-01-01T00:00:00Z");
    }

    void rejectsGarbage()
    {
        QFETCH(QString, text);
        QVERIFY(!DateTime::parse(text).has_value());
    }

    void displayForms()
    {
        const DateTime t = DateTime::fromLocal(2025, 3, 1, 9, 5, 7, 42000);
        QCOMPARE(t.toDisplayString(), QStringLiteral("2025-03-01 09:05:07"));
        QCOMPARE(t.toDisplayStringWithMilliseconds(), QStringLiteral("2025-03-01 09:05:07.042"));
        const DateTime::LocalParts p = t.localParts();
        QCOMPARE(p.dayOfWeek, 6); // a Saturday
        QCOMPARE(p.microsecond, 42000);
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "test_date_time.moc"
