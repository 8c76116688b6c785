/*
 * Runs the settings provider against a temporary data directory with its own git repository. One
 * test follows an update through the signal, the value in memory, the stored file, the commit and
 * the repository's remote. The other saves settings before the state is built, so that it controls
 * what the first read finds.
 */
#include "providers/settings_provider.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

class TestSettingsProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void settingsUpdateSetsTheRemoteAndCommits()
    {
        LoadedAppState f;
        QSignalSpy changed(&f.state.settings, &SettingsProvider::settingsChanged);
        QTemporaryDir remote;
        // A local bare repository stands in for the remote, so no network is needed.
        QProcess::execute(QStringLiteral("git"),
                          {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q"), remote.path()});
        auto fields = f.state.settings.settings().fields();
        fields.gitRemoteUrl = remote.path();
        fields.theme = Theme::light;
        waitForTask(f.state.settings.updateSettings(Settings(fields)));

        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.state.settings.settings().theme(), Theme::light);
        // Read again through the storage, so a change held only in memory would not pass.
        QCOMPARE(waitForTask(f.scheduler.storage.loadSettings()).theme(), Theme::light);
        QCOMPARE(f.state.commitSubjects()[0], QStringLiteral("Auto-commit: グローバル設定の更新"));
        QProcess git;
        git.setWorkingDirectory(f.scheduler.dir.path());
        git.start(QStringLiteral("git"),
                  {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
        git.waitForFinished();
        // git ends its output with a newline, hence the trim before comparing paths.
        QCOMPARE(QString::fromUtf8(git.readAllStandardOutput()).trimmed(), remote.path());
    }

    // Read once, ahead of the rest, for the window's first frame; the start-up's loading step
    // then leaves them alone.
    void settingsAreReadOnceAtStart()
    {
        SchedulerFixture s;
        auto fields = Settings::defaultSettings().fields();
        fields.theme = Theme::light;
        s.saveSettings(Settings(fields));
        AppStateFixture state(s);
        QSignalSpy changed(&state.settings, &SettingsProvider::settingsChanged);
        waitForTask(state.settings.loadSettings());
        QCOMPARE(state.settings.settings().theme(), Theme::light);

        // The file now says dark while the provider still holds light. A second read during the
        // loading step would show up both as the dark theme and as a second signal.
        fields.theme = Theme::dark;
        s.saveSettings(Settings(fields));
        waitForTask(state.settings.loadInitialData());
        QCOMPARE(state.settings.settings().theme(), Theme::light);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettingsProvider)
#include "test_settings_provider.moc"
