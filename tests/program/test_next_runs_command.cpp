// `tikkaro --next-runs` run as the real executable: its output and exit codes, in a zone whose
// clocks change, without a display, and without touching a data or configuration directory.

#include "models/date_time.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

namespace {

// The path comes from the environment, so the test runner must set the variable. When it is unset
// the result is an empty string, which initTestCase() turns into a failure before a row runs.
QString executable()
{
    return qEnvironmentVariable("TIKKARO_EXECUTABLE");
}

// What one run left behind. The exit code stays -1 when the program did not start, crashed or ran
// too long; no row expects -1, so such a run fails at the exit code comparison.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Each table row is one fresh process: output() passes the row's arguments to runIn() and compares
// the Outcome with the row. fromNowByDefault() stands apart because its expected times depend on
// the clock and cannot be written in a table.
class TestNextRunsCommand : public QObject
{
    Q_OBJECT

private:
    // Runs the executable in Europe/Berlin with no display; the data and configuration
    // directories it would use lie in `home`, which must stay empty.
    Outcome runIn(const QTemporaryDir& home, const QStringList& arguments)
    {
        // Starts from the inherited environment so that things like the search path survive; only
        // what could change the result is overridden below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for the child alone. The test process keeps its own zone, which is why
        // berlinOffsetAt() names the zone explicitly.
        environment.insert(u"TZ"_s, u"Europe/Berlin"_s);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
        // The program's own directory variables and the general ones above all point below `home`,
        // so a directory created through any of them shows up in the emptiness check of output().
        environment.insert(u"TIKKARO_DATA_DIR"_s, home.path() + u"/tikkaro-data"_s);
        environment.insert(u"TIKKARO_CONFIG_DIR"_s, home.path() + u"/tikkaro-config"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        // An inherited platform such as offscreen would let a run pass that in truth needs a
        // display.
        environment.remove(u"QT_QPA_PLATFORM"_s);

        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(executable(), arguments);
        Outcome outcome;
        // Waiting also fails when the program could not be started. The early return drops any
        // output, leaving the default Outcome with -1.
        if (!program.waitForFinished(20000) || program.exitStatus() != QProcess::NormalExit) {
            return outcome;
        }
        outcome.exitCode = program.exitCode();
        outcome.out = QString::fromUtf8(program.readAllStandardOutput());
        outcome.err = QString::fromUtf8(program.readAllStandardError());
        return outcome;
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // A failure here makes Qt Test skip the remaining test functions, so a wrong path is
        // reported once instead of by each row.
        QVERIFY2(QFile::exists(executable()), qPrintable(executable()));
    }

    void output_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");     // what standard error says
        QTest::addColumn<bool>("errIsExact"); // all of it, or a part of it

        QTest::newRow("ten by default")
            << QStringList{u"--next-runs"_s, u"*/15 * * * *"_s, u"--from"_s, u"2025-01-01T00:00:00"_s} << 0
            << u"2025-01-01T00:15:00\n2025-01-01T00:30:00\n2025-01-01T00:45:00\n"
               "2025-01-01T01:00:00\n2025-01-01T01:15:00\n2025-01-01T01:30:00\n"
               "2025-01-01T01:45:00\n2025-01-01T02:00:00\n2025-01-01T02:15:00\n"
               "2025-01-01T02:30:00\n"_s
            << QString() << true;
        // With six fields the first one is seconds. From second 50 the next multiple of 20 is
        // second 0 of the following minute, hence 00:01:00.
        QTest::newRow("options in any order, seconds")
            << QStringList{u"--count"_s,
                           u"3"_s,
                           u"--from"_s,
                           u"2025-01-01T00:00:50"_s,
                           u"--next-runs"_s,
                           u"*/20 * * * * *"_s}
            << 0 << u"2025-01-01T00:01:00\n2025-01-01T00:01:20\n2025-01-01T00:01:40\n"_s << QString() << true;
        // On 2025-03-30 Berlin's clocks jump from 02:00 to 03:00, so 02:30 does not exist that
        // day. The 29th's firing is already past at noon, which makes the 31st the first result.
        QTest::newRow("the skipped hour fires nothing")
            << QStringList{u"--next-runs"_s,
                           u"30 2 * * *"_s,
                           u"--count"_s,
                           u"2"_s,
                           u"--from"_s,
                           u"2025-03-29T12:00:00"_s}
            << 0 << u"2025-03-31T02:30:00\n2025-04-01T02:30:00\n"_s << QString() << true;
        // On 2025-10-26 the clocks go back from 03:00 to 02:00, so 02:00 and 02:30 occur twice.
        // The third time asked for shows the rule: it must be the 27th, not 02:00 on the 26th
        // again.
        QTest::newRow("the repeated hour fires once")
            << QStringList{u"--next-runs"_s,
                           u"*/30 2 * * *"_s,
                           u"--count"_s,
                           u"3"_s,
                           u"--from"_s,
                           u"2025-10-26T01:00:00"_s}
            << 0 << u"2025-10-26T02:00:00\n2025-10-26T02:30:00\n2025-10-27T02:00:00\n"_s << QString() << true;
        // Twenty of these take more than five centuries, with a 40-year gap over 2100.
        QTest::newRow("rare dates over centuries")
            << QStringList{u"--next-runs"_s,
                           u"0 0 29 2 1"_s,
                           u"--count"_s,
                           u"20"_s,
                           u"--from"_s,
                           u"2025-01-01T00:00:00"_s}
            << 0
            << u"2044-02-29T00:00:00\n2072-02-29T00:00:00\n2112-02-29T00:00:00\n2140-02-29T00:00:00\n"
               "2168-02-29T00:00:00\n2196-02-29T00:00:00\n2208-02-29T00:00:00\n2236-02-29T00:00:00\n"
               "2264-02-29T00:00:00\n2292-02-29T00:00:00\n2304-02-29T00:00:00\n2332-02-29T00:00:00\n"
               "2360-02-29T00:00:00\n2388-02-29T00:00:00\n2416-02-29T00:00:00\n2444-02-29T00:00:00\n"
               "2472-02-29T00:00:00\n2512-02-29T00:00:00\n2540-02-29T00:00:00\n2568-02-29T00:00:00\n"_s
            << QString() << true;

        // An expression that is valid but matches no date is no error: exit code 0, nothing on
        // standard output and a notice on standard error.
        QTest::newRow("never fires") << QStringList{u"--next-runs"_s, u"0 0 31 2 *"_s} << 0 << QString()
                                     << u"never fires"_s << false;
        QTest::newRow("never fires: 31st of the short months")
            << QStringList{u"--next-runs"_s, u"0 0 31 4,6,9,11 *"_s, u"--count"_s, u"5"_s} << 0 << QString()
            << u"never fires"_s << false;

        // The message quotes the expression without its outer spaces.
        QTest::newRow("too few fields") << QStringList{u"--next-runs"_s, u" 0 0 * * "_s} << 2 << QString()
                                        << u"Unable to parse: 0 0 * *\n"_s << true;
        QTest::newRow("bad step") << QStringList{u"--next-runs"_s, u"*/0 * * * *"_s} << 2 << QString()
                                  << u"Invalid interval value: 0\n"_s << true;
        QTest::newRow("two slashes") << QStringList{u"--next-runs"_s, u"*/2/3 * * * *"_s} << 2 << QString()
                                     << u"More than one `/` for intervals.\n"_s << true;
        // Only the field that failed is quoted, not the whole expression.
        QTest::newRow("name") << QStringList{u"--next-runs"_s, u"0 9 * * MON"_s} << 2 << QString()
                              << u"Unable to parse: MON\n"_s << true;

        QTest::newRow("count 0") << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--count"_s, u"0"_s} << 2
                                 << QString() << u"--count needs a whole number"_s << false;
        // The leading 10 must not be accepted on its own.
        QTest::newRow("count not a number") << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--count"_s, u"10x"_s}
                                            << 2 << QString() << u"--count needs a whole number"_s << false;
        QTest::newRow("count missing") << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--count"_s} << 2 << QString()
                                       << u"--count needs a value"_s << false;
        QTest::newRow("from without seconds")
            << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--from"_s, u"2025-01-01T00:00"_s} << 2 << QString()
            << u"--from needs a local time as YYYY-MM-DDTHH:MM:SS"_s << false;
        // Well formed, but February has no 30th.
        QTest::newRow("from no date") << QStringList{u"--next-runs"_s,
                                                     u"* * * * *"_s,
                                                     u"--from"_s,
                                                     u"2025-02-30T00:00:00"_s}
                                      << 2 << QString() << u"--from needs a local time"_s << false;
        // 02:30 falls into the hour skipped on that day. It is refused, not shifted to a
        // neighbouring time; this relies on the zone set in runIn().
        QTest::newRow("from in the skipped hour")
            << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--from"_s, u"2025-03-30T02:30:00"_s} << 2 << QString()
            << u"does not exist in local time"_s << false;
        QTest::newRow("expression missing")
            << QStringList{u"--next-runs"_s} << 2 << QString() << u"--next-runs needs a value"_s << false;
        // --headless is accepted when the program starts normally, but not together with
        // --next-runs.
        QTest::newRow("another option") << QStringList{u"--next-runs"_s, u"* * * * *"_s, u"--headless"_s} << 2
                                        << QString() << u"unknown option --headless"_s << false;
    }

    void output()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(bool, errIsExact);

        // A new directory for each row, so that leftovers of one run cannot be blamed on another.
        QTemporaryDir home;
        const Outcome outcome = runIn(home, arguments);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.out, out);
        // An exact comparison with an empty text also demands that successful runs stay silent on
        // standard error.
        if (errIsExact) {
            QCOMPARE(outcome.err, err);
        } else {
            QVERIFY2(outcome.err.contains(err), qPrintable(outcome.err));
        }
        // Nothing was created: no data or configuration directory, no instance lock.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }

    // Without --from the times follow the moment the command runs.
    void fromNowByDefault()
    {
        QTemporaryDir home;
        // Read before and after the run, the two moments enclose the one at which the command
        // looked at the clock.
        const DateTime before = DateTime::now();
        const Outcome outcome = runIn(home, {u"--next-runs"_s, u"* * * * * *"_s, u"--count"_s, u"2"_s});
        const DateTime after = DateTime::now();
        QCOMPARE(outcome.exitCode, 0);
        // The output ends with a newline; without skipping empty parts there would be a third,
        // empty line.
        const QStringList lines = outcome.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The command ran in Berlin; the stamps are read back as that zone's local time.
        const std::optional<DateTime> first = DateTime::parse(QString(lines[0] + berlinOffsetAt(before)));
        const std::optional<DateTime> second = DateTime::parse(QString(lines[1] + berlinOffsetAt(before)));
        QVERIFY(first && second);
        // The next full second lies at most one second after the command's own reading of the
        // clock, and that reading is no later than `after`.
        QVERIFY2(*first > before && *first <= after.addSeconds(1), qPrintable(outcome.out));
        QCOMPARE(first->microsecondsTo(*second), 1000000);
    }

private:
    // "+01:00" or "+02:00": Berlin's offset from UTC at `time`.
    static QString berlinOffsetAt(const DateTime& time)
    {
        // The offset is in seconds: 7200 is summer time, and anything else counts as +01:00.
        // Appended to a printed stamp, it turns 2025-07-01T12:00:00 into
        // 2025-07-01T12:00:00+02:00.
        const int seconds = QTimeZone("Europe/Berlin").offsetFromUtc(time.toQDateTime());
        return seconds == 7200 ? u"+02:00"_s : u"+01:00"_s;
    }
};

QTEST_GUILESS_MAIN(TestNextRunsCommand)
#include "test_next_runs_command.moc"
