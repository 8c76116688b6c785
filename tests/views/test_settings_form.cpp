// The settings page's working copy without widgets: what it takes from a record, the record it
// builds (trimming, none for empty texts, the paths list, the fields it does not edit carried
// over, secrets this installation cannot open), the time-limit rules and the remote addresses
// that would publish a credential.

#include "views/settings/settings_form.h"

#include <QTest>

namespace {

Settings sampleSettings()
{
    Settings::Fields f;
    f.version = 7;
    f.globalSlackWebhookUrl = QStringLiteral("https://hooks.example/slack");
    f.defaultNotifyMethod = NotifyMethod::bothLine;
    f.defaultTimeout = 120;
    f.customExecutionPaths = {QStringLiteral("/opt/a"), QStringLiteral("/opt/b")};
    f.encryptedEnv =
        EnvMap{{QStringLiteral("B"), QStringLiteral("sealed-b")}, {QStringLiteral("A"), QStringLiteral("sealed-a")}};
    f.aiProvider = QStringLiteral("claude");
    f.claudeModel = QStringLiteral("claude-opus-4-7");
    f.unreadableSecrets = {{QStringLiteral("geminiApiKey"), QStringLiteral("stored-gemini")},
                           {QStringLiteral("globalLineNotifyToken"), QStringLiteral("stored-line")}};
    return Settings(f);
}

} // namespace

class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    // Unchanged, the form gives back the record it was taken from.
    void roundTrip()
    {
        const Settings settings = sampleSettings();
        const SettingsForm form = SettingsForm::fromSettings(settings);
        QCOMPARE(form.defaultTimeoutText, QStringLiteral("120"));
        QCOMPARE(form.customPathsText, QStringLiteral("/opt/a\n/opt/b"));
        QCOMPARE(form.discordUrl, QString());
        const Settings built = form.toSettings(settings);
        QCOMPARE(built.toJson().dump(), settings.toJson().dump());
        QCOMPARE(built.unreadableSecrets(), settings.unreadableSecrets());
    }

    void buildsTheRecord()
    {
        const Settings current = sampleSettings();
        SettingsForm form = SettingsForm::fromSettings(current);
        form.slackUrl = QStringLiteral("  https://hooks.example/new \t");
        form.discordUrl = QStringLiteral("   ");
        form.lineToken = QStringLiteral(" line-token ");
        form.defaultTimeoutText = QStringLiteral(" 45 ");
        form.customPathsText = QStringLiteral("  /usr/local/bin  \n\n   \n/opt/x\r\n");
        form.gitRemoteUrl = QStringLiteral(" git@example.com:o/r.git ");
        form.geminiKey = QStringLiteral("  ");
        form.openaiKey = QStringLiteral(" sk-abc ");
        form.envVars.remove(QStringLiteral("B"));

        const Settings built = form.toSettings(current);
        QCOMPARE(built.version(), qint64(7));
        QCOMPARE(built.globalSlackWebhookUrl(), std::optional<QString>(QStringLiteral("https://hooks.example/new")));
        QCOMPARE(built.globalDiscordWebhookUrl(), std::nullopt);
        QCOMPARE(built.globalLineNotifyToken(), std::optional<QString>(QStringLiteral("line-token")));
        QCOMPARE(built.defaultTimeout(), qint64(45));
        QCOMPARE(built.customExecutionPaths(),
                 (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/x")}));
        QCOMPARE(built.gitRemoteUrl(), std::optional<QString>(QStringLiteral("git@example.com:o/r.git")));
        QCOMPARE(built.geminiApiKey(), std::nullopt);
        QCOMPARE(built.openaiApiKey(), std::optional<QString>(QStringLiteral("sk-abc")));
        QCOMPARE(built.encryptedEnv(), (EnvMap{{QStringLiteral("A"), QStringLiteral("sealed-a")}}));
        QCOMPARE(built.defaultNotifyMethod(), NotifyMethod::bothLine);
        QCOMPARE(built.claudeModel(), QStringLiteral("claude-opus-4-7"));
    }

    // A stored secret that cannot be opened stays as stored until the user types into its field,
    // whether the field is then set or left empty (cleared).
    void unreadableSecretsGiveWayToEdits()
    {
        const Settings current = sampleSettings();
        SettingsForm form = SettingsForm::fromSettings(current);
        form.editedSecrets.insert(SettingsForm::kGeminiKeyKey);
        form.geminiKey = QStringLiteral("new-key");
        Settings built = form.toSettings(current);
        QCOMPARE(built.unreadableSecrets().keys(), QStringList{QStringLiteral("globalLineNotifyToken")});
        QCOMPARE(built.geminiApiKey(), std::optional<QString>(QStringLiteral("new-key")));

        form.editedSecrets.insert(SettingsForm::kLineTokenKey);
        built = form.toSettings(current);
        QVERIFY(built.unreadableSecrets().isEmpty());
        QCOMPARE(built.globalLineNotifyToken(), std::nullopt);
    }

    void timeoutRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        const QString empty = QStringLiteral("値を入力してください。");
        const QString notPositive = QStringLiteral("正の整数を入力してください。");
        QTest::newRow("empty") << QString() << empty;
        QTest::newRow("white space") << QStringLiteral(" \t ") << empty;
        QTest::newRow("letters") << QStringLiteral("abc") << notPositive;
        QTest::newRow("fraction") << QStringLiteral("1.5") << notPositive;
        QTest::newRow("zero") << QStringLiteral("0") << notPositive;
        QTest::newRow("negative") << QStringLiteral("-3") << notPositive;
        QTest::newRow("inner space") << QStringLiteral("1 0") << notPositive;
        QTest::newRow("too large") << QStringLiteral("99999999999999999999") << notPositive;
        QTest::newRow("one") << QStringLiteral("1") << QString();
        QTest::newRow("surrounding space") << QStringLiteral("  600 ") << QString();
    }

    void timeoutRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        QCOMPARE(SettingsForm::timeoutProblem(text), problem);
    }

    void retentionLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<qint64>("stored");
        const QString bad = QStringLiteral("0以上の整数を入力してください (0または空欄で無制限)。");
        QTest::newRow("empty is off") << QString() << QString() << qint64(0);
        QTest::newRow("spaces are off") << QStringLiteral("  ") << QString() << qint64(0);
        QTest::newRow("zero is off") << QStringLiteral("0") << QString() << qint64(0);
        QTest::newRow("a limit") << QStringLiteral(" 30 ") << QString() << qint64(30);
        QTest::newRow("negative") << QStringLiteral("-1") << bad << qint64(-1);
        QTest::newRow("fraction") << QStringLiteral("2.5") << bad << qint64(-1);
        QTest::newRow("letters") << QStringLiteral("ten") << bad << qint64(-1);
        QTest::newRow("too large") << QStringLiteral("99999999999999999999") << bad << qint64(-1);
    }

    // Both limits take the same rule; a valid text is stored as its number, off as 0, and a
    // stored limit comes back as its text (off as an empty field).
    void retentionLimits()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        QFETCH(qint64, stored);
        QCOMPARE(SettingsForm::retentionProblem(text), problem);
        if (!problem.isEmpty())
            return;
        const Settings current = sampleSettings();
        SettingsForm form = SettingsForm::fromSettings(current);
        form.retentionCountText = text;
        form.retentionDaysText = text;
        const Settings built = form.toSettings(current);
        QCOMPARE(built.logRetentionMaxPerTask(), stored);
        QCOMPARE(built.logRetentionMaxAgeDays(), stored);
        const SettingsForm again = SettingsForm::fromSettings(built);
        QCOMPARE(again.retentionCountText, stored > 0 ? QString::number(stored) : QString());
        QCOMPARE(again.retentionDaysText, stored > 0 ? QString::number(stored) : QString());
    }

    void remoteAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("scp form") << QStringLiteral("git@github.com:owner/repo.git") << false;
        QTest::newRow("ssh with user") << QStringLiteral("ssh://git@example.com:2222/owner/repo.git") << false;
        QTest::newRow("https plain") << QStringLiteral("https://github.com/owner/repo.git") << false;
        QTest::newRow("local path") << QStringLiteral("/srv/git/repo.git") << false;
        QTest::newRow("file url") << QStringLiteral("file:///srv/git/repo.git") << false;
        QTest::newRow("at sign in path") << QStringLiteral("https://example.com/team@x/repo.git") << false;
        QTest::newRow("https user and password") << QStringLiteral("https://me:hunter2@github.com/o/r.git") << true;
        QTest::newRow("https token as user") << QStringLiteral("https://ghp_abcdef@github.com/o/r.git") << true;
        QTest::newRow("http user only") << QStringLiteral("http://oauth2@gitlab.example/o/r.git") << true;
        QTest::newRow("uppercase scheme") << QStringLiteral("HTTPS://me:pw@github.com/o/r.git") << true;
        QTest::newRow("ssh with password") << QStringLiteral("ssh://git:secret@example.com/o/r.git") << true;
        QTest::newRow("scp form with password") << QStringLiteral("me:secret@example.com:o/r.git") << true;
        QTest::newRow("surrounding space") << QStringLiteral("  https://me:pw@github.com/o/r.git ") << true;
    }

    void remoteAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        const QString problem = SettingsForm::remoteUrlProblem(url);
        QCOMPARE(!problem.isEmpty(), refused);
        if (refused) {
            QVERIFY(problem.contains(QStringLiteral("settings.json")));
        }
    }

    void modelFallbacks_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gemini kept") << QStringLiteral("gemini") << QStringLiteral("gemini-2.5-flash-lite")
                                     << QStringLiteral("gemini-2.5-flash-lite");
        QTest::newRow("gemini older") << QStringLiteral("gemini") << QStringLiteral("gemini-1.5-pro")
                                      << QStringLiteral("gemini-3.5-flash");
        QTest::newRow("openai kept") << QStringLiteral("openai") << QStringLiteral("gpt-5-nano")
                                     << QStringLiteral("gpt-5-nano");
        QTest::newRow("openai older") << QStringLiteral("openai") << QStringLiteral("gpt-4o")
                                      << QStringLiteral("gpt-5");
        QTest::newRow("claude kept") << QStringLiteral("claude") << QStringLiteral("claude-haiku-4-5-20251001")
                                     << QStringLiteral("claude-haiku-4-5-20251001");
        QTest::newRow("claude older") << QStringLiteral("claude") << QStringLiteral("claude-3-opus-20240229")
                                      << QStringLiteral("claude-sonnet-4-6");
        QTest::newRow("claude empty") << QStringLiteral("claude") << QStringLiteral("")
                                      << QStringLiteral("claude-sonnet-4-6");
    }

    void modelFallbacks()
    {
        QFETCH(QString, provider);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(SettingsForm::modelOrDefault(provider, stored), shown);
    }
};

QTEST_GUILESS_MAIN(TestSettingsForm)
#include "test_settings_form.moc"
