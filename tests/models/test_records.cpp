/*
 * Exercises the JSON form of the task, dependency, settings, profile and log records: a text is
 * parsed, read with fromJson(), written with toJson(), and the dumps are compared including their
 * key order. Around these round trips sit tests for defaults, rejected values, derived durations
 * and enumeration names. Tests that span several record types carry the type as a text column, and
 * the free functions at the top turn that text into a call on the matching class. Such tests start
 * from a valid record and change one thing in it, so that a different result can be traced to that
 * change.
 */
#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/task_dependency.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "record_fixtures.h"
#include "support/isolated_environment.h"

namespace {

using namespace fixtures;

// Texts are compared after one parse/dump so that the expectations can be laid out readably; the
// ordered parse keeps the key order, which is what these tests are about.
QByteArray compact(const QByteArray& text)
{
    return json::dump(json::parse(text));
}

// Reads `json` as the named type and drops the result: what the callers look at is whether
// fromJson() throws. A new record type needs a branch here, in validRecord() and in the
// `canonical` lambda of keyOrderDoesNotMatter().
void readRecord(const QString& record, const Json& json)
{
    if (record == u"task") {
        Task::fromJson(json);
    } else if (record == u"dependency") {
        TaskDependency::fromJson(json);
    } else if (record == u"settings") {
        Settings::fromJson(json);
    } else if (record == u"profile") {
        SshProfile::fromJson(json);
    } else if (record == u"log") {
        ExecutionLog::fromJson(json);
    } else {
        // By default QFAIL marks the test as failed and returns from this helper alone; the
        // calling test function carries on after it.
        QFAIL("unknown record");
    }
}

// Gives a text that reads without error, as the base that tests then damage or reorder. A name
// without a branch ends up with the log text, so a misspelt name is not noticed here but in
// readRecord().
QByteArray validRecord(const QString& record)
{
    if (record == u"task") {
        return kFullTask;
    }
    if (record == u"dependency") {
        return R"({"parentTaskId": "p1", "rule": "success"})";
    }
    if (record == u"settings") {
        return kCustomSettings;
    }
    if (record == u"profile") {
        return kFullProfile;
    }
    return kFullLog;
}

// The record read from `json` and written again.
Json rewritten(const QString& record, const Json& json)
{
    // Has branches for the records that formerlyFreeTextFields() uses. A name other than "task"
    // and "settings" is read as a profile.
    if (record == u"task") {
        return Task::fromJson(json).toJson();
    }
    if (record == u"settings") {
        return Settings::fromJson(json).toJson();
    }
    return SshProfile::fromJson(json).toJson();
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: the latter fills a table,
// and the former then runs once for each row, taking the columns by name with QFETCH. A column
// name or type that differs between the two is noticed when the test runs, not when it is
// compiled.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // ----- Task

    void taskRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("every field set") << kFullTask;
        // A null has to come back as null and not vanish from the object, unlike the null
        // credentials of a profile, which are left out on writing.
        QTest::newRow("every optional field null") << kNullTask;
    }

    void taskRoundTrip()
    {
        QFETCH(QByteArray, text);
        const Task task = Task::fromJson(json::parse(text));
        QCOMPARE(json::dump(task.toJson()), compact(text));
    }

    void taskFieldsAreRead()
    {
        const Task task = Task::fromJson(json::parse(kFullTask));
        QCOMPARE(task.name(), QStringLiteral("バックアップ"));
        QCOMPARE(task.scheduleType(), ScheduleType::once);
        QCOMPARE(task.notifyMethod(), NotifyMethod::bothDiscord);
        QCOMPARE(task.runAt(), DateTime::fromLocal(2025, 3, 1, 9, 30, 0, 123456));
        // One microsecond is the smallest step kept, so a time cut to milliseconds anywhere on the
        // way would show 0 here.
        QCOMPARE(task.updatedAt().localParts().microsecond, 1);
        // ZED comes before ALPHA, so a container that sorts its names would fail this line.
        QCOMPARE(task.encryptedEnv().keys(), (QStringList{QStringLiteral("ZED"), QStringLiteral("ALPHA")}));
        QCOMPARE(task.dependencies().size(), 2);
        QCOMPARE(task.dependencies()[1].parentTaskId(), QStringLiteral("p2"));
        QCOMPARE(task.dependencies()[1].rule(), DependencyRule::completed);
        QCOMPARE(task.sshProfileId(), QStringLiteral("prof-1"));
    }

    // The expected output is the text that taskRoundTrip() also reads as input, so a missing key
    // and a null key end in the same written task.
    void taskMissingOptionalKeysReadAsDefaults()
    {
        const Task task = Task::fromJson(json::parse(kMinimalTask));
        QVERIFY(task.tags().isEmpty());
        QCOMPARE(task.retryCount(), 0);
        QCOMPARE(task.retryInterval(), 0);
        QVERIFY(task.encryptedEnv().isEmpty());
        QVERIFY(task.dependencies().isEmpty());
        QCOMPARE(task.runTarget(), RunTarget::local);
        QVERIFY(!task.runAt());
        // Written back with every key, absent values as null, the unknown key dropped.
        QCOMPARE(json::dump(task.toJson()), compact(kNullTask));
    }

    // The retry wait as the pipeline sleeps it: never negative, and a huge interval from a file
    // stays huge instead of wrapping around in the conversion to milliseconds.
    void taskRetryDelay_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("expectedMilliseconds");
        // The division drops the part that is not a whole second: 9223372036854775807 / 1000 *
        // 1000 is 9223372036854775000, the longest wait in whole seconds that still fits into 64
        // bits as milliseconds.
        constexpr qint64 longest = std::numeric_limits<qint64>::max() / 1000 * 1000;
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-5) << qint64(0);
        QTest::newRow("half a minute") << qint64(30) << qint64(30000);
        // This lies above 2147483647, the largest 32-bit int. Squeezed through such an int it
        // would become -1073741819 and then count as no wait at all.
        QTest::newRow("beyond int seconds") << qint64(3221225477) << qint64(3221225477000);
        // 2^62 * 1000 equals 250 * 2^64, so a multiplication that wraps around would give exactly
        // 0 and the retry would follow at once. The limit has to be applied before multiplying.
        QTest::newRow("2^62 seconds") << (qint64(1) << 62) << longest;
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << longest;
    }

    void taskRetryDelay()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, expectedMilliseconds);
        // Built from the fields without any JSON, so the interval reaches retryDelay() just as the
        // row gives it.
        Task::Fields fields;
        fields.retryInterval = interval;
        QCOMPARE(Task(fields).retryDelay().count(), expectedMilliseconds);
    }

    void taskRunTarget_data()
    {
        QTest::addColumn<QByteArray>("runTarget");
        QTest::addColumn<QByteArray>("sshProfileId");
        QTest::addColumn<RunTarget>("expectedTarget");
        QTest::addColumn<QString>("expectedProfile"); // empty: none
        QTest::newRow("null target") << QByteArray("null") << QByteArray("null") << RunTarget::local << QString();
        // The target and the profile id are read independently: neither "ssh" without an id nor
        // "local" with one is an error or gets corrected on reading.
        QTest::newRow("ssh without profile")
            << QByteArray(R"("ssh")") << QByteArray("null") << RunTarget::ssh << QString();
        QTest::newRow("local keeps a profile id")
            << QByteArray(R"("local")") << QByteArray(R"("p")") << RunTarget::local << QStringLiteral("p");
    }

    void taskRunTarget()
    {
        QFETCH(QByteArray, runTarget);
        QFETCH(QByteArray, sshProfileId);
        QFETCH(RunTarget, expectedTarget);
        QFETCH(QString, expectedProfile);
        Json json = json::parse(kMinimalTask);
        json["runTarget"] = json::parse(runTarget);
        json["sshProfileId"] = json::parse(sshProfileId);
        const Task task = Task::fromJson(json);
        QCOMPARE(task.runTarget(), expectedTarget);
        QCOMPARE(task.sshProfileId().value_or(QString()), expectedProfile);
        // value_or() above makes a missing id look like an empty one. This line tells them apart:
        // a null must read as no value, not as an empty text.
        QCOMPARE(task.sshProfileId().has_value(), !expectedProfile.isEmpty());
    }

    void taskModifiers()
    {
        const Task original = Task::fromJson(json::parse(kFullTask));
        const Json originalJson = original.toJson();

        // Each modifier replaces its own field and nothing else (updatedAt included).
        Json expected = originalJson;
        // Assigning to a key that exists keeps its place in the ordered object. The whole dumps
        // can therefore be compared, and a change to a second field would show up as well.
        expected["enabled"] = true;
        QCOMPARE(json::dump(original.withEnabled(true).toJson()), json::dump(expected));

        // The 7 counts microseconds, hence the fraction .000007 in the expected text.
        const DateTime later = DateTime::fromLocal(2026, 1, 1, 0, 0, 0, 7);
        expected = originalJson;
        expected["updatedAt"] = "2026-01-01T00:00:00.000007";
        QCOMPARE(json::dump(original.withUpdatedAt(later).toJson()), json::dump(expected));

        // Switching the target alone keeps the profile id; clearing it is separate.
        expected = originalJson;
        expected["runTarget"] = "local";
        QCOMPARE(json::dump(original.withRunTarget(RunTarget::local).toJson()), json::dump(expected));
        // Builds on the expectation above instead of starting again from the original, so the
        // target is local and the id null. The key itself stays in the object.
        expected["sshProfileId"] = nullptr;
        QCOMPARE(json::dump(original.withRunTarget(RunTarget::local).withSshProfileId(std::nullopt).toJson()),
                 json::dump(expected));
        expected = originalJson;
        expected["sshProfileId"] = "prof-2";
        QCOMPARE(json::dump(original.withSshProfileId(QStringLiteral("prof-2")).toJson()), json::dump(expected));

        // They chain: switched off at a given time, as a user's toggle does it.
        expected = originalJson;
        expected["enabled"] = false;
        expected["updatedAt"] = "2026-01-01T00:00:00.000007";
        // Switching on first makes sure that the later call wins over the earlier one, whatever
        // the fixture holds.
        QCOMPARE(json::dump(original.withEnabled(true).withEnabled(false).withUpdatedAt(later).toJson()),
                 json::dump(expected));

        // The original is untouched.
        QCOMPARE(json::dump(original.toJson()), json::dump(originalJson));
    }

    // ----- Settings

    void defaultSettings() { QCOMPARE(json::dump(Settings::defaultSettings().toJson()), compact(kDefaultSettings)); }

    void settingsAbsentOrNullReadAsDefaults_data()
    {
        QTest::addColumn<bool>("asNull");
        QTest::newRow("keys missing") << false;
        QTest::newRow("keys null") << true;
    }

    void settingsAbsentOrNullReadAsDefaults()
    {
        QFETCH(bool, asNull);
        Json json = Json::object();
        if (asNull) {
            const Json defaults = json::parse(kDefaultSettings);
            // The names are taken from the default text itself, so a setting added to that fixture
            // is covered here without a second list. With the rows together, an empty object and
            // one full of nulls must give the same record.
            for (const auto& item : defaults.items()) {
                json[item.key()] = nullptr;
            }
        }
        QCOMPARE(json::dump(Settings::fromJson(json).toJson()), compact(kDefaultSettings));
    }

    void settingsRoundTrip()
    {
        const Settings settings = Settings::fromJson(json::parse(kCustomSettings));
        QCOMPARE(json::dump(settings.toJson()), compact(kCustomSettings));
        QCOMPARE(settings.defaultNotifyMethod(), NotifyMethod::bothWebhook);
        QCOMPARE(settings.geminiApiKey(), QString()); // empty, not none
    }

    // A file written before the retention limits existed reads with both off, and is written
    // back with its keys unchanged and the two limits after all of them.
    void settingsFromBeforeTheRetentionLimits()
    {
        Json old = json::parse(kCustomSettings);
        old.erase("logRetentionMaxPerTask");
        old.erase("logRetentionMaxAgeDays");
        // The two keys are gone from `old` by now, so the reader meets an object that never
        // mentions the limits.
        const Settings settings = Settings::fromJson(old);
        QCOMPARE(settings.logRetention(), LogRetention{});
        QVERIFY(settings.logRetention().isOff());

        const Json written = settings.toJson();
        std::vector<std::string> keys;
        for (const auto& item : written.items()) {
            keys.push_back(item.key());
        }
        // `old` was counted after the two keys had been erased, so + 2 shows that writing added
        // the limits and nothing else. The next two lines fix their order at the end, the per-task
        // limit first.
        QCOMPARE(keys.size(), old.size() + 2);
        QCOMPARE(keys[keys.size() - 2], std::string("logRetentionMaxPerTask"));
        QCOMPARE(keys.back(), std::string("logRetentionMaxAgeDays"));
        Json withoutLimits = written;
        withoutLimits.erase("logRetentionMaxPerTask");
        withoutLimits.erase("logRetentionMaxAgeDays");
        // Erasing leaves the order of the remaining keys alone, so equal dumps prove that the
        // older keys kept both their values and their places.
        QCOMPARE(json::dump(withoutLimits), json::dump(old));
    }

    void retentionLimitValues_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole number") << QByteArray("7") << qint64(7);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << qint64(INT64_MAX);
        // This is 2^63, one more than the row above. It would fit an unsigned 64-bit integer, and
        // a plain cast to qint64 would turn it into the most negative number; it has to read as 0,
        // which means off.
        QTest::newRow("beyond a 64-bit integer") << QByteArray("9223372036854775808") << qint64(0);
        QTest::newRow("negative") << QByteArray("-3") << qint64(0);
        // A fraction is not rounded: 2.5 gives 0 and not 2. In the same way the text "30" and the
        // list [30] are not searched for a number, and true does not count as 1.
        QTest::newRow("fraction") << QByteArray("2.5") << qint64(0);
        QTest::newRow("text") << QByteArray("\"30\"") << qint64(0);
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("list") << QByteArray("[30]") << qint64(0);
    }

    // Each limit reads a whole number from 0 up; anything else reads as off rather than making the
    // settings file unreadable.
    void retentionLimitValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        for (const char* key : {"logRetentionMaxPerTask", "logRetentionMaxAgeDays"}) {
            // Starts afresh for each key, so one limit is changed at a time while the other keeps
            // the fixture's value. For the row "7" the pair is first 7 and 90, then 30 and 7;
            // mixing up the two keys would fail here.
            Json stored = json::parse(kCustomSettings);
            stored[key] = json::parse(value);
            const Settings settings = Settings::fromJson(stored);
            const bool perTask = std::string(key) == "logRetentionMaxPerTask";
            QCOMPARE(settings.logRetentionMaxPerTask(), perTask ? expected : qint64(30));
            QCOMPARE(settings.logRetentionMaxAgeDays(), perTask ? qint64(90) : expected);
            // A limit that was read as off must stay off once it has been written and read again,
            // so the value that could not be used does not come back.
            QCOMPARE(Settings::fromJson(settings.toJson()).logRetention(), settings.logRetention());
        }
    }

    void settingsSecretsAreTakenAsTheyAre_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("LINE token") << QStringLiteral("globalLineNotifyToken");
        QTest::newRow("Gemini") << QStringLiteral("geminiApiKey");
        QTest::newRow("OpenAI") << QStringLiteral("openaiApiKey");
        QTest::newRow("Claude") << QStringLiteral("claudeApiKey");
    }

    // The record is plain data: the storage opens and seals the secrets, reading and writing a
    // record changes no text.
    void settingsSecretsAreTakenAsTheyAre()
    {
        QFETCH(QString, key);
        const std::string jsonKey = key.toStdString();
        // One text looks like a plain key and has characters outside ASCII, the other looks like
        // Base64. Reading must not tell them apart: neither is converted, refused or listed as
        // unreadable.
        for (const char* text : {"sk-プレーン-123", "AAECAwQFBgcICQoLDA0OD7qVjGzXQRJBEqmaIl5maMA="}) {
            Json stored = json::parse(kCustomSettings);
            stored[jsonKey] = text;
            const Settings settings = Settings::fromJson(stored);
            QVERIFY(settings.unreadableSecrets().isEmpty());
            QCOMPARE(json::dump(settings.toJson()), json::dump(stored));
        }
    }

    void settingsWithEncryptedEnv()
    {
        const Settings original = Settings::fromJson(json::parse(kCustomSettings));
        const EnvMap env{{QStringLiteral("NEW"), QStringLiteral("dmFsdWU=")}};
        Json expected = original.toJson();
        // Nested braces that begin with a text make an object, {"NEW": "dmFsdWU="}, and not a list
        // of two texts.
        expected["encryptedEnv"] = Json{{"NEW", "dmFsdWU="}};
        // The new map replaces the old one and is not merged into it: the copy holds NEW alone,
        // while the original still has its two entries, as the next line checks.
        QCOMPARE(json::dump(original.withEncryptedEnv(env).toJson()), json::dump(expected));
        QCOMPARE(original.encryptedEnv().size(), 2);

        // Secrets stay plain in the copy.
        Json withSecret = json::parse(kCustomSettings);
        withSecret["claudeApiKey"] = "sk-claude";
        QCOMPARE(Settings::fromJson(withSecret).withEncryptedEnv(env).claudeApiKey(), QStringLiteral("sk-claude"));
    }

    // These were free text before they had enumerations, and every text had a meaning: a text
    // keeps that meaning and is written as the name of its value.
    void formerlyFreeTextFields_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // JSON text; empty: the key is removed
        QTest::addColumn<QString>("written");
        // Takes the value as JSON text, so a text value carries its own quotes: "\"ssh\"" is the
        // JSON text "ssh", and "" is no JSON at all but the sign to remove the key.
        const auto row =
            [](const char* name, const char* record, const char* key, const char* value, const char* written) {
                QTest::newRow(name) << QString::fromLatin1(record) << QString::fromLatin1(key) << QByteArray(value)
                                    << QString::fromLatin1(written);
            };
        row("runTarget missing: local", "task", "runTarget", "", "local");
        row("runTarget null: local", "task", "runTarget", "null", "local");
        row("runTarget ssh", "task", "runTarget", "\"ssh\"", "ssh");
        row("runTarget local", "task", "runTarget", "\"local\"", "local");
        // For the run target both fallbacks agree: a missing key, a null and an unknown text give
        // local, and nothing but the exact text "ssh" among these rows gives ssh.
        row("runTarget other text: local", "task", "runTarget", "\"remote\"", "local");
        row("runTarget is case sensitive", "task", "runTarget", "\"SSH\"", "local");
        // For the auth type the two fallbacks differ: null gives password, but a text other than
        // "password" gives privateKey. Merging them into one default would change what stored
        // profiles mean.
        row("authType null: password", "profile", "authType", "null", "password");
        row("authType password", "profile", "authType", "\"password\"", "password");
        row("authType privateKey", "profile", "authType", "\"privateKey\"", "privateKey");
        row("authType other text: key", "profile", "authType", "\"key\"", "privateKey");
        // The value is two quote characters, the JSON form of an empty text. It is therefore not
        // empty as a byte array, and the key stays in the object instead of being removed.
        row("authType empty: key", "profile", "authType", "\"\"", "privateKey");
        row("authType is case sensitive", "profile", "authType", "\"Password\"", "privateKey");
        // The theme has two different fallbacks as well: missing or null gives dark, while a text
        // other than "dark" gives light, even "Dark".
        row("theme missing: dark", "settings", "theme", "", "dark");
        row("theme null: dark", "settings", "theme", "null", "dark");
        row("theme dark", "settings", "theme", "\"dark\"", "dark");
        row("theme light", "settings", "theme", "\"light\"", "light");
        row("theme other text: light", "settings", "theme", "\"sepia\"", "light");
        row("theme is case sensitive", "settings", "theme", "\"Dark\"", "light");
    }

    void formerlyFreeTextFields()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, written);
        Json json = json::parse(validRecord(record));
        if (value.isEmpty()) {
            json.erase(key.toStdString());
        } else {
            json[key.toStdString()] = json::parse(value);
        }
        // Compares the key under test alone; the round trip tests cover the rest of each record.
        QCOMPARE(json::toQString(rewritten(record, json)[key.toStdString()]), written);
    }

    // ----- SshProfile

    void profileRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all credentials") << kFullProfile << kFullProfile;
        QTest::newRow("password only") << kPasswordProfile << kPasswordProfile;
        // From here on the written text is not the one that was read. Null credentials lose their
        // keys, whereas a null auth type comes back as the name of its default, "password".
        QTest::newRow("null credentials are left out") << kProfileNullCredentials << kProfileNullCredentialsWritten;
        QTest::newRow("null port and auth type") << kProfileNullDefaults << kProfileNullDefaultsWritten;
    }

    void profileRoundTrip()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(json::dump(SshProfile::fromJson(json::parse(text)).toJson()), compact(expected));
    }

    // ----- ExecutionLog

    void logRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("finished") << kFullLog << kFullLog;
        QTest::newRow("running, no id") << kMinimalLog << kMinimalLogWritten;
    }

    void logRoundTrip()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(json::dump(ExecutionLog::fromJson(json::parse(text)).toJson()), compact(expected));
    }

    void durationMilliseconds_data()
    {
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("finishedAt"); // empty: still running
        QTest::addColumn<qint64>("expected");
        QTest::newRow("1.5 s") << QStringLiteral("2025-03-01T09:30:00.000") << QStringLiteral("2025-03-01T09:30:01.500")
                               << qint64(1500);
        // From 100 to 1099 microseconds is 999 microseconds, which is less than a whole
        // millisecond and gives 0. The row after it, with 1999, gives 1: the rest is cut off, not
        // rounded.
        QTest::newRow("999 us") << QStringLiteral("2025-03-01T09:30:00.000100")
                                << QStringLiteral("2025-03-01T09:30:00.001099") << qint64(0);
        QTest::newRow("1999 us") << QStringLiteral("2025-03-01T09:30:00.000")
                                 << QStringLiteral("2025-03-01T09:30:00.001999") << qint64(1);
        // One millisecond before midnight to one after it makes 2. Working with the time of day
        // alone would give a large negative number.
        QTest::newRow("across midnight") << QStringLiteral("2025-03-01T23:59:59.999")
                                         << QStringLiteral("2025-03-02T00:00:00.001") << qint64(2);
        // The difference is -1500 microseconds. Cutting towards zero gives -1, where rounding down
        // would give -2. A negative duration is passed on and not raised to 0.
        QTest::newRow("clock went back: towards zero")
            << QStringLiteral("2025-03-01T09:30:00.001500") << QStringLiteral("2025-03-01T09:30:00.000") << qint64(-1);
        // The expected 0 is never compared, because a running log has no duration at all; it
        // merely fills the column.
        QTest::newRow("running") << QStringLiteral("2025-03-01T09:30:00.000") << QString() << qint64(0);
    }

    void durationMilliseconds()
    {
        QFETCH(QString, startedAt);
        QFETCH(QString, finishedAt);
        QFETCH(qint64, expected);
        Json json = json::parse(kMinimalLog);
        json["startedAt"] = startedAt.toStdString();
        // Both branches are wrapped in Json because the conditional operator needs a common type,
        // which nullptr and std::string do not have.
        json["finishedAt"] = finishedAt.isEmpty() ? Json(nullptr) : Json(finishedAt.toStdString());
        const std::optional<qint64> duration = ExecutionLog::fromJson(json).durationMilliseconds();
        // A log without an end must give no value rather than a duration of 0, which the row with
        // 999 microseconds shows to be a real result.
        QCOMPARE(duration.has_value(), !finishedAt.isEmpty());
        if (duration) {
            QCOMPARE(*duration, expected);
        }
    }

    // ----- Reading errors, all records

    void readErrors_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // JSON text; empty: the key is removed
        QTest::addColumn<QString>("named");    // the key the message names

        // `named` is given when the message must name another key than the one changed, as for a
        // fault inside a nested dependency. Left out, it falls back to `key`.
        const auto row =
            [](const char* name, const char* record, const char* key, const char* value, const char* named = nullptr) {
                QTest::newRow(name) << QString::fromLatin1(record) << QString::fromLatin1(key) << QByteArray(value)
                                    << QString::fromLatin1(named ? named : key);
            };
        row("task: name missing", "task", "name", "");
        row("task: enabled null", "task", "enabled", "null");
        row("task: id not text", "task", "id", "5");
        row("task: unknown schedule type", "task", "scheduleType", R"("weekly")");
        row("task: notify method is case sensitive", "task", "notifyMethod", R"("Slack")");
        row("task: unreadable createdAt", "task", "createdAt", R"("yesterday")");
        row("task: runAt beyond the time range", "task", "runAt", R"("+999999-12-31T00:00:00")");
        // One wrong element makes the whole record unreadable; it is not skipped while the rest of
        // the list is kept.
        row("task: tag not text", "task", "tags", R"(["a", 1])");
        row("task: tags not a list", "task", "tags", R"({"a": "b"})");
        row("task: env value not text", "task", "encryptedEnv", R"({"A": 1})");
        row("task: env not a map", "task", "encryptedEnv", R"(["A"])");
        row("task: retryCount text", "task", "retryCount", R"("3")");
        row("task: retryCount fraction", "task", "retryCount", "1.5");
        // 2^63 does not fit the signed 64-bit field. Here that is an error, whereas a retention
        // limit with the same number reads as off.
        row("task: retryInterval beyond 64 bits", "task", "retryInterval", "9223372036854775808");
        // 2^64 does not even fit an unsigned 64-bit integer, so the JSON parser cannot deliver it
        // as an integer and the reader meets another kind of number than in the row above.
        row("task: retryCount beyond unsigned 64 bits", "task", "retryCount", "18446744073709551616");
        row("task: dependencies not a list", "task", "dependencies", R"({"parentTaskId": "p"})");
        // The changed key is "dependencies", but the message has to name the inner key "rule",
        // where the fault lies.
        row("task: dependency rule unknown",
            "task",
            "dependencies",
            R"([{"parentTaskId": "p", "rule": "always"}])",
            "rule");
        row("task: dependency without parent", "task", "dependencies", R"([{"rule": "success"}])", "parentTaskId");
        // The run target accepts an unknown text and reads it as local, but a value that is not a
        // text is still an error. The same holds for theme and authType further down.
        row("task: runTarget not text", "task", "runTarget", "1");
        row("dependency: rule missing", "dependency", "rule", "");
        row("dependency: rule null", "dependency", "rule", "null");
        row("settings: unknown notify method", "settings", "defaultNotifyMethod", R"("email")");
        row("settings: timeout text", "settings", "defaultTimeout", R"("600")");
        row("settings: launchAtLogin text", "settings", "launchAtLogin", R"("yes")");
        row("settings: theme not text", "settings", "theme", "1");
        row("settings: paths not a list", "settings", "customExecutionPaths", R"("/opt/bin")");
        row("settings: secret not text", "settings", "geminiApiKey", "42");
        // 1.0 equals a whole number, but the decimal point makes it a floating-point value in
        // JSON, and that is refused for an integer field.
        row("settings: version fraction", "settings", "version", "1.0");
        row("profile: host missing", "profile", "host", "");
        row("profile: port text", "profile", "port", R"("22")");
        row("profile: username null", "profile", "username", "null");
        row("profile: authType not text", "profile", "authType", "true");
        row("profile: password not text", "profile", "encryptedPassword", "[]");
        row("log: stdout missing", "log", "stdout", "");
        row("log: unknown status", "log", "status", R"("done")");
        row("log: exitCode text", "log", "exitCode", R"("0")");
        // One below the smallest signed 64-bit integer, -9223372036854775808.
        row("log: exitCode beyond 64 bits", "log", "exitCode", "-9223372036854775809");
        row("profile: port beyond 64 bits", "profile", "port", "9223372036854775808");
        row("log: unreadable finishedAt", "log", "finishedAt", R"("soon")");
        row("log: startedAt null", "log", "startedAt", "null");
    }

    void readErrors()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, named);
        Json json = json::parse(validRecord(record));
        // Stands outside the try block, so that a fault in the base text is not taken for the
        // error the row expects.
        readRecord(record, json); // the unchanged object reads
        if (value.isEmpty()) {
            json.erase(key.toStdString());
        } else {
            json[key.toStdString()] = json::parse(value);
        }
        try {
            readRecord(record, json);
            // Reached when the changed record was accepted; without it, a value that is read
            // silently would pass the test.
            QFAIL("read without error");
        } catch (const AppException& e) {
            // The quotes are part of the search. A short key such as id would otherwise be found
            // inside longer words, and the message would seem to name it when it does not.
            QVERIFY2(e.message().contains(QLatin1Char('"') + named + QLatin1Char('"')), qPrintable(e.message()));
        }
    }

    // Fields are looked up starting after the one found last; a record written in any other key
    // order, with keys it does not know in between, reads the same.
    void keyOrderDoesNotMatter_data()
    {
        QTest::addColumn<QString>("record");
        for (const char* record : {"task", "dependency", "settings", "profile", "log"}) {
            QTest::newRow(record) << QString::fromLatin1(record);
        }
    }

    void keyOrderDoesNotMatter()
    {
        QFETCH(QString, record);
        const Json written = json::parse(validRecord(record));
        Json shuffled = Json::object();
        std::vector<std::string> keys;
        for (auto it = written.begin(); it != written.end(); ++it) {
            keys.push_back(it.key());
        }
        // Reversed, then every other key moved to the end, with unknown keys between them.
        std::reverse(keys.begin(), keys.end());
        std::vector<std::string> order;
        // Takes the even positions first and then the odd ones. For the keys a b c d e, reversed
        // to e d c b a, this gives e c a d b, so the search has to jump forwards and also start
        // over from the front.
        for (std::size_t start : {0, 1}) {
            for (std::size_t i = start; i < keys.size(); i += 2) {
                order.push_back(keys[i]);
            }
        }
        for (const std::string& key : order) {
            // Put in just before its known neighbour, so the unknown key lies in the way of the
            // search. Its name differs for each key, otherwise a later one would overwrite the
            // earlier one instead of adding to the object.
            shuffled["unknown-" + key] = Json::array({key});
            shuffled[key] = written[key];
        }
        // Reads the record and writes it again. The output has the writer's own key order and no
        // unknown keys, so a remaining difference between two dumps means that a field was read
        // differently.
        const auto canonical = [&record](const Json& json) -> QByteArray {
            if (record == u"task") {
                return json::dump(Task::fromJson(json).toJson());
            }
            if (record == u"dependency") {
                return json::dump(TaskDependency::fromJson(json).toJson());
            }
            if (record == u"settings") {
                return json::dump(Settings::fromJson(json).toJson());
            }
            if (record == u"profile") {
                return json::dump(SshProfile::fromJson(json).toJson());
            }
            return json::dump(ExecutionLog::fromJson(json).toJson());
        };
        QCOMPARE(canonical(shuffled), canonical(written));
    }

    void nonObjectsAreErrors()
    {
        for (const char* record : {"task", "dependency", "settings", "profile", "log"}) {
            // Each text is valid JSON but not an object: a list, a null, a text and a number. The
            // null matters most, since many single fields accept it as absent while a whole record
            // must not.
            for (const char* text : {"[]", "null", R"("text")", "1"}) {
                QVERIFY_THROWS_EXCEPTION(AppException, readRecord(QString::fromLatin1(record), json::parse(text)));
            }
        }
    }

    // ----- Enumerations

    void enumerationNames()
    {
        // The names are the stored form: order and spelling are part of the files.
        const auto check = [](const auto& values, const QStringList& names) {
            // Comparing the counts first makes an enumerator without a name in the list fail here,
            // and keeps the loop within the table.
            QCOMPARE(qsizetype(values.size()), names.size());
            for (qsizetype i = 0; i < names.size(); ++i) {
                using E = std::decay_t<decltype(values[0].first)>;
                // Relies on the enumerators being numbered from 0 without gaps, in the order of
                // the list. An enumerator inserted in the middle shifts the later ones and fails
                // the comparison below.
                const E value = static_cast<E>(i);
                QCOMPARE(enumName(value), names[i]);
                // Checks the way back too: a name that is written must be read as the same value.
                QCOMPARE(enumFromName<E>(names[i]), value);
            }
        };
        check(EnumInfo<ScheduleType>::values, {QStringLiteral("cron"), QStringLiteral("once")});
        check(EnumInfo<NotifyMethod>::values,
              QStringList{QStringLiteral("system"),
                          QStringLiteral("slack"),
                          QStringLiteral("discord"),
                          QStringLiteral("line"),
                          QStringLiteral("webhook"),
                          QStringLiteral("both"),
                          QStringLiteral("bothDiscord"),
                          QStringLiteral("bothLine"),
                          QStringLiteral("bothWebhook"),
                          QStringLiteral("none")});
        check(EnumInfo<DependencyRule>::values,
              {QStringLiteral("success"), QStringLiteral("failed"), QStringLiteral("completed")});
        check(EnumInfo<ExecutionStatus>::values,
              {QStringLiteral("running"),
               QStringLiteral("success"),
               QStringLiteral("failed"),
               QStringLiteral("timeout"),
               QStringLiteral("skipped")});

        QCOMPARE(enumQualifiedName(ExecutionStatus::failed), QStringLiteral("ExecutionStatus.failed"));
        // The lookup is case sensitive and gives no value for an unknown or empty name. It does
        // not fall back to a default; where a record has one, the record applies it.
        QVERIFY(!enumFromName<ScheduleType>(u"Cron"));
        QVERIFY(!enumFromName<ScheduleType>(u""));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
