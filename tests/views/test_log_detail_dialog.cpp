// The log detail dialog over the real application state on a temporary data directory: which log
// it opens on, what the detail panel shows for each status (badges, run time, the first tab,
// output as plain text, the cut of a huge output), switching logs, the export through the menu and
// the folder choice to a temporary folder in both formats (the files read back), the failure for a
// deleted task, "フォルダを開く" handed to the desktop as a local-file address, and PNGs in both
// themes for a person to look at.

#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/components/open_folder.h"
#include "views/components/page_host.h"
#include "views/logs/log_detail_dialog.h"
#include "views/logs/log_history_list.h"
#include "views/logs/log_view.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Drives the log detail dialog over stored tasks and logs and compares what its widgets show, what
// the export writes and what reaches the desktop. Each test builds a DialogFixture, which saves
// the tasks and logs, loads the application state from them, shows a host window and then opens
// the dialog on it. Storage has to be filled before the state is loaded, and the host has to be on
// screen before the dialog. Exports run as coroutines, so the tests wait for them to end before
// they read files or messages.
DateTime on(int day, int hour = 9)
{
    // Minute and second are fixed: on(1) is 2025-03-01 09:05:07, the time that the expected
    // headings and badges spell out.
    return DateTime::fromLocal(2025, 3, day, hour, 5, 7);
}

// Builds a log from a start and a run time, working out the end from the two. No run time means
// the log has no end, as for a run still going on; no exit code means the process gave none.
ExecutionLog logOf(const QString& id,
                   const QString& taskId,
                   ExecutionStatus status,
                   DateTime started,
                   std::optional<qint64> durationMs,
                   const QString& out,
                   const QString& err,
                   std::optional<qint64> exitCode)
{
    ExecutionLog::Fields f;
    f.id = id;
    f.taskId = taskId;
    f.startedAt = started;
    // Tests whether a value is present and not whether it is above zero. A negative run time also
    // sets an end, one that lies before the start: -1500 ms after 09:05:07 is 09:05:05.5.
    if (durationMs) {
        f.finishedAt = started.addMilliseconds(*durationMs);
    }
    f.exitCode = exitCode;
    f.stdoutText = out;
    f.stderrText = err;
    f.status = status;
    return ExecutionLog(f);
}

// The folder for the pictures, created when missing so that saving an image can succeed.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// The task "a" with a log of each status (stored oldest first, listed newest first: run, skip,
// time, fail, ok, with "other" of task "b" between them), and "b".
QList<ExecutionLog> sampleLogs()
{
    // Tests pick entries by position as well as by id: index 0 is the successful log and index 1
    // the failed one. Each log starts a day after the one before, so the newest-first order has no
    // ties.
    return {
        logOf(QStringLiteral("ok"),
              QStringLiteral("a"),
              ExecutionStatus::success,
              on(1),
              2000,
              QStringLiteral("<b>バックアップ完了</b>\n3 files"),
              QString(),
              0),
        logOf(QStringLiteral("fail"),
              QStringLiteral("a"),
              ExecutionStatus::failed,
              on(2),
              1234,
              QStringLiteral("partial"),
              QString(),
              2),
        logOf(
            QStringLiteral("other"), QStringLiteral("b"), ExecutionStatus::success, on(3), 10, QString(), QString(), 0),
        logOf(QStringLiteral("time"),
              QStringLiteral("a"),
              ExecutionStatus::timeout,
              on(4),
              50,
              QString(),
              QStringLiteral("killed after 1 s"),
              std::nullopt),
        logOf(QStringLiteral("skip"),
              QStringLiteral("a"),
              ExecutionStatus::skipped,
              on(5),
              -1500,
              QString(),
              QString(),
              std::nullopt),
        logOf(QStringLiteral("run"),
              QStringLiteral("a"),
              ExecutionStatus::running,
              on(6),
              std::nullopt,
              QString(),
              QString(),
              std::nullopt),
    };
}

// Starts from the scheduler fixture's default fields and changes only the name and the schedule,
// which is every day at 09:00.
Task taskOf(const QString& id, const QString& name)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.name = name;
    fields.cronExpression = QStringLiteral("0 9 * * *");
    return Task(fields);
}

// Receives what the program hands the desktop for file addresses.
class FileUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // The addresses in the order they arrived, so a test can check how many there were as well as
    // what they were.
    QList<QUrl> opened;

public slots:
    // Has to be a slot: QDesktopServices finds the handler by the name "open" through the
    // meta-object.
    void open(const QUrl& url) { opened.append(url); }
};

// The surroundings of one dialog: storage, application state, a fixed clock, the host window and
// its message bar. The scheduler is declared before the state that is built on it, so it is also
// destroyed after it.
struct DialogFixture
{
    explicit DialogFixture(const QList<ExecutionLog>& logs = sampleLogs())
        : state(scheduler)
    {
        // The two tasks are stored even when the list of logs is empty, which lets a test open a
        // task without any history.
        scheduler.saveTasks({taskOf(QStringLiteral("a"), QStringLiteral("夜間バックアップ")),
                             taskOf(QStringLiteral("b"), QStringLiteral("レポート"))});
        for (const ExecutionLog& log : logs) {
            // Each save is waited for before the next begins, so the logs are stored in the order
            // of the list.
            waitForTask(scheduler.storage.saveLog(log));
        }
        // Reads what was just saved. Logs written to storage after this point are not in the state
        // until it reloads them.
        state.load();
        host = new PageHost;
        bar = new MessageBar(host);
        host->resize(1100, 760);
        host->show();
        // Ends the whole run. A QVERIFY would only return from the constructor, and the test would
        // go on with a window that is not on screen.
        if (!QTest::qWaitForWindowExposed(host)) {
            qFatal("the host did not show");
        }
    }

    ~DialogFixture()
    {
        // The dialog may already be gone, deleted by the test. The guarded pointer is then null
        // and deleting it does nothing. Both deletes run before the state and the scheduler, which
        // the dialog works on, are destroyed as members.
        delete dialog;
        // Takes the message bar with it, as the bar is a child of the host.
        delete host;
    }

    // Opens the dialog with exactly the task and log given, even a log that storage no longer has.
    // A second call replaces the pointer without deleting the earlier dialog, so a test that opens
    // several deletes each one first.
    LogDetailDialog* open(const Task& task, std::optional<ExecutionLog> initial)
    {
        dialog = new LogDetailDialog(ViewContext{state.state(), *host, *bar, clock}, task, initial, host);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog)) {
            qFatal("the dialog did not show");
        }
        return dialog;
    }

    LogDetailDialog* open(const QString& taskId, const QString& initialId = {})
    {
        std::optional<ExecutionLog> initial;
        // Searches the logs of every task and not just the one being opened, so a test can hand
        // over another task's log. An id that matches none leaves the initial log empty.
        for (const ExecutionLog& log : state.logs.logs()) {
            if (log.id() == initialId) {
                initial = log;
            }
        }
        return open(LogView::taskForDisplay(state.tasks, taskId, clock.now()), initial);
    }

    // The ids in the order the dialog lists them, for comparing the order and the contents at
    // once.
    QStringList historyIds() const
    {
        QStringList ids;
        for (const ExecutionLog& log : dialog->history()) {
            ids.append(log.id());
        }
        return ids;
    }

    QStringList badgeTexts() const
    {
        QStringList texts;
        for (QLabel* badge : dialog->badges()) {
            // Asks whether the badge itself was hidden, which doesn't depend on its parents being
            // on screen. A running log hides its run time this way, leaving three texts.
            if (!badge->isHidden()) {
                texts.append(badge->text());
            }
        }
        return texts;
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    // Later than the start of every sample log, and the same in each run.
    FixedClock clock{QDateTime(QDate(2025, 3, 9), QTime(10, 0))};
    PageHost* host = nullptr;
    MessageBar* bar = nullptr;
    // Turns null by itself when the dialog is deleted, whether by a test or by its parent.
    QPointer<LogDetailDialog> dialog;
};

// Waits for a visible file dialog to appear among the top-level windows. Returns null when none
// shows up in time, so callers check the result before they use it.
QFileDialog* folderChooser()
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible()) {
                found = chooser;
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace

class TestLogDetailDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the first fixture is made, so that nothing is read from or written to
        // the user's own data.
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    // The history: the task's logs only, newest start first; the initial log selected when it is
    // one of them, else the newest.
    void opensOnTheRightLog_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("selected");
        QTest::newRow("a log of the task") << QStringLiteral("fail") << QStringLiteral("fail");
        QTest::newRow("no log given") << QString() << QStringLiteral("run");
        // The log exists but belongs to task b, so it can't be selected in the history of task a.
        QTest::newRow("another task's log") << QStringLiteral("other") << QStringLiteral("run");
    }

    void opensOnTheRightLog()
    {
        QFETCH(QString, initial);
        QFETCH(QString, selected);
        DialogFixture f;
        LogDetailDialog* dialog = f.open(QStringLiteral("a"), initial);
        // The size the dialog opens with; the pictures in grabs() are checked against the same
        // numbers.
        QCOMPARE(dialog->size(), QSize(960, 660));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("夜間バックアップ の実行履歴ログ"));
        QCOMPARE(f.historyIds(), (QString::fromLatin1("run skip time fail ok").split(QLatin1Char(' '))));
        // Six logs are stored, but one belongs to the other task and is not counted.
        QCOMPARE(dialog->countLabel()->text(), QStringLiteral("実行履歴 (5件)"));
        QCOMPARE(dialog->history()[dialog->selectedRow()].id(), selected);
        // The list widget keeps a current row of its own, which has to agree with the row the
        // dialog shows.
        QCOMPARE(dialog->historyList()->currentIndex().row(), dialog->selectedRow());
        QVERIFY(!dialog->showsPlaceholder());
        QCOMPARE(accessibilityProblems(dialog), QStringList());
    }

    // A log the dialog was handed that has since been deleted is not in the history: the newest is.
    void aDeletedInitialLogSelectsTheNewest()
    {
        DialogFixture f;
        // The failed log is a value built afresh, so clearing the stored logs doesn't affect it.
        const ExecutionLog gone = sampleLogs()[1];
        waitForTask(f.state.logs.clearLogs(QStringLiteral("a")));
        // Goes straight to storage, past the state, which is why the reload on the next line is
        // needed before the dialog opens.
        waitForTask(f.scheduler.storage.saveLog(sampleLogs()[0]));
        waitForTask(f.state.logs.reloadLogs());
        LogDetailDialog* dialog =
            f.open(LogView::taskForDisplay(f.state.tasks, QStringLiteral("a"), f.clock.now()), gone);
        QCOMPARE(f.historyIds(), QStringList{QStringLiteral("ok")});
        QCOMPARE(dialog->selectedRow(), 0);
    }

    // What the detail panel shows for each status.
    void details_data()
    {
        // The id picks the log to open; the other columns are what the panel should then show. The
        // tab is 0 for standard output and 1 for standard error.
        QTest::addColumn<QString>("logId");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("stdoutShown");
        QTest::addColumn<QString>("stderrShown");
        QTest::addColumn<bool>("stderrRed");
        QTest::newRow("success") << QStringLiteral("ok") << QStringLiteral("実行詳細: 2025-03-01 09:05:07")
                                 << QStringList{QStringLiteral("ステータス: SUCCESS"),
                                                QStringLiteral("終了コード: 0"),
                                                QStringLiteral("開始: 09:05:07"),
                                                QStringLiteral("所要時間: 2.0秒")}
                                 << 0 << QStringLiteral("<b>バックアップ完了</b>\n3 files")
                                 << QStringLiteral("（エラー出力なし）") << false;
        // A failed run opens on the error tab even when it wrote no errors. 1234 ms keeps its
        // milliseconds as 1.234秒, where the list formatter would cut to tenths.
        QTest::newRow("failed without error output")
            << QStringLiteral("fail") << QStringLiteral("実行詳細: 2025-03-02 09:05:07")
            << QStringList{QStringLiteral("ステータス: FAILED"),
                           QStringLiteral("終了コード: 2"),
                           QStringLiteral("開始: 09:05:07"),
                           QStringLiteral("所要時間: 1.234秒")}
            << 1 << QStringLiteral("partial") << QStringLiteral("（エラー出力なし）") << false;
        // A killed process has no exit code, so the badge says N/A. This is the one row with real
        // error text, and so the one where the text is red.
        QTest::newRow("timeout") << QStringLiteral("time") << QStringLiteral("実行詳細: 2025-03-04 09:05:07")
                                 << QStringList{QStringLiteral("ステータス: TIMEOUT"),
                                                QStringLiteral("終了コード: N/A"),
                                                QStringLiteral("開始: 09:05:07"),
                                                QStringLiteral("所要時間: 0.05秒")}
                                 << 1 << QStringLiteral("（出力なし）") << QStringLiteral("killed after 1 s") << true;
        // The end lies 1.5 s before the start, as happens when the clock is set back during a run.
        // The difference is shown with its minus sign.
        QTest::newRow("skipped, clock set back")
            << QStringLiteral("skip") << QStringLiteral("実行詳細: 2025-03-05 09:05:07")
            << QStringList{QStringLiteral("ステータス: SKIPPED"),
                           QStringLiteral("終了コード: N/A"),
                           QStringLiteral("開始: 09:05:07"),
                           QStringLiteral("所要時間: -1.5秒")}
            << 1 << QStringLiteral("（出力なし）") << QStringLiteral("（エラー出力なし）") << false;
        // Without an end there is no run time, so three badges are expected where the other rows
        // have four.
        QTest::newRow("running: no run time")
            << QStringLiteral("run") << QStringLiteral("実行詳細: 2025-03-06 09:05:07")
            << QStringList{QStringLiteral("ステータス: RUNNING"),
                           QStringLiteral("終了コード: N/A"),
                           QStringLiteral("開始: 09:05:07")}
            << 1 << QStringLiteral("（出力なし）") << QStringLiteral("（エラー出力なし）") << false;
    }

    void details()
    {
        QFETCH(QString, logId);
        QFETCH(QString, heading);
        QFETCH(QStringList, badges);
        QFETCH(int, tab);
        QFETCH(QString, stdoutShown);
        QFETCH(QString, stderrShown);
        QFETCH(bool, stderrRed);
        DialogFixture f;
        LogDetailDialog* dialog = f.open(QStringLiteral("a"), logId);
        QCOMPARE(dialog->detailHeading()->text(), heading);
        // Compares the whole list, so an extra badge, a missing one or a changed order fails as
        // well.
        QCOMPARE(f.badgeTexts(), badges);
        QCOMPARE(dialog->outputTabs()->currentIndex(), tab);
        QCOMPARE(dialog->outputTabs()->tabText(0), QStringLiteral("標準出力 (stdout)"));
        QCOMPARE(dialog->outputTabs()->tabText(1), QStringLiteral("標準エラー出力 (stderr)"));
        QCOMPARE(dialog->stdoutView()->toPlainText(), stdoutShown);
        QCOMPARE(dialog->stderrView()->toPlainText(), stderrShown);
        QVERIFY(dialog->stdoutView()->isReadOnly());
        QVERIFY(dialog->stderrView()->isReadOnly());
        // Only the view of the open tab is on screen, though both are filled.
        QCOMPARE(dialog->stdoutView()->isVisible(), tab == 0);
        QCOMPARE(dialog->stderrView()->isVisible(), tab == 1);
        // The colour the view paints its text in.
        const QColor text = dialog->stderrView()->palette().color(QPalette::Text);
        // Compared as plain RGB values, so two colours stored in different forms still match. The
        // note for missing error output must not be red, or it would look like an error itself.
        QCOMPARE(text.rgb() == QColor(0xF8, 0x71, 0x71).rgb(), stderrRed);
        for (QLabel* badge : dialog->badges()) {
            // Plain text keeps characters such as angle brackets from being read as markup.
            QCOMPARE(badge->textFormat(), Qt::PlainText);
        }
    }

    // A click on another entry shows it at once and opens its first tab again.
    void clickingAnEntrySelectsIt()
    {
        DialogFixture f;
        LogDetailDialog* dialog = f.open(QStringLiteral("a"), QStringLiteral("fail"));
        QCOMPARE(dialog->outputTabs()->currentIndex(), 1);
        dialog->outputTabs()->setCurrentIndex(0);
        LogHistoryList* list = dialog->historyList();
        // The row is looked up by id, so the test doesn't depend on where the log stands in the
        // list.
        const int okRow = static_cast<int>(f.historyIds().indexOf(QStringLiteral("ok")));
        // The entry's rectangle is in the coordinates of the viewport, so the click goes to the
        // viewport and not to the list widget around it.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(okRow, 0)).center());
        QCOMPARE(dialog->selectedRow(), okRow);
        QCOMPARE(dialog->detailHeading()->text(), QStringLiteral("実行詳細: 2025-03-01 09:05:07"));
        QCOMPARE(dialog->outputTabs()->currentIndex(), 0);
        dialog->outputTabs()->setCurrentIndex(1);
        // Back to the failed log: its own first tab, the errors.
        const int failRow = static_cast<int>(f.historyIds().indexOf(QStringLiteral("fail")));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(failRow, 0)).center());
        QCOMPARE(dialog->selectedRow(), failRow);
        QCOMPARE(dialog->outputTabs()->currentIndex(), 1);
        // The keyboard moves the selection too.
        list->setFocus();
        // The rows are run 0, skip 1, time 2, fail 3 and ok 4, so there is one more entry below
        // the failed log to move to.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(dialog->selectedRow(), failRow + 1);
    }

    // A task without logs: both sides say so; the export menu is still offered.
    void aTaskWithoutLogs()
    {
        // No logs are stored at all, but both tasks are, so the dialog opens on a real task.
        DialogFixture f(QList<ExecutionLog>{});
        LogDetailDialog* dialog = f.open(QStringLiteral("b"));
        QVERIFY(dialog->history().isEmpty());
        // -1 stands for no selection. Using it as an index into the history would be out of range.
        QCOMPARE(dialog->selectedRow(), -1);
        QVERIFY(dialog->emptyListLabel()->isVisible());
        QCOMPARE(dialog->emptyListLabel()->text(), QStringLiteral("実行履歴はありません"));
        // The label takes the place of the list, and the two are not shown together.
        QVERIFY(!dialog->historyList()->isVisible());
        QVERIFY(dialog->showsPlaceholder());
        QCOMPARE(dialog->placeholderLabel()->text(), QStringLiteral("実行履歴はありません"));
        QVERIFY(dialog->exportButton()->isVisible());
        QCOMPARE(dialog->exportButton()->toolTip(), QStringLiteral("ログをエクスポート"));
    }

    // Output far beyond what a text view should hold is cut at about 2 MiB, with a note.
    void hugeOutputIsCut()
    {
        // 3 Mi characters, well above the limit. The function is static, so no dialog is needed to
        // test the cut.
        const QString huge = QString(3 * 1024 * 1024, QLatin1Char('x'));
        const QString shown = LogDetailDialog::shownOutput(huge, QStringLiteral("（出力なし）"));
        // The text up to the limit is kept whole. The allowance of 100 characters on the next line
        // is for the note that follows it.
        QVERIFY(shown.startsWith(QString(LogDetailDialog::kMaxShownCharacters, QLatin1Char('x'))));
        QVERIFY(shown.size() < LogDetailDialog::kMaxShownCharacters + 100);
        // The note points to the export, which is where the whole output can be had.
        QVERIFY(shown.contains(QStringLiteral("エクスポート")));
        // A cut never splits a character outside the basic plane.
        QString emoji = QString(LogDetailDialog::kMaxShownCharacters - 1, QLatin1Char('y')) + QStringLiteral("😀😀");
        // The limit falls inside the first emoji: with one character less than the limit in front,
        // its high half is the last unit that fits and its low half the first that doesn't. A
        // plain cut would leave half a character, so the whole emoji has to go.
        const QString cut = LogDetailDialog::shownOutput(emoji, QString());
        QVERIFY(!cut.at(LogDetailDialog::kMaxShownCharacters - 2).isHighSurrogate());
        // 0xD83D is the high half of this emoji in UTF-16; finding none shows that no part of it
        // was left behind.
        QCOMPARE(cut.indexOf(QChar(0xD83D)), -1);
        // Text within the limit comes back unchanged, with no note added.
        QCOMPARE(LogDetailDialog::shownOutput(QStringLiteral("short"), QString()), QStringLiteral("short"));
    }

    // The export through the menu and the folder choice, in both formats: the file in the chosen
    // folder holds the task's logs; the message offers the folder, which goes to the desktop as a
    // local-file address.
    void exportToAChosenFolder_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("csv") << QStringLiteral("CSVとして保存") << QStringLiteral(".csv");
        QTest::newRow("json") << QStringLiteral("JSONとして保存") << QStringLiteral(".json");
    }

    void exportToAChosenFolder()
    {
        QFETCH(QString, item);
        QFETCH(QString, suffix);
        DialogFixture f;
        // Removed together with the exported file when the test ends.
        QTemporaryDir target;
        LogDetailDialog* dialog = f.open(QStringLiteral("a"));
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        // The menu may open a moment after the click, so this keeps checking while events run.
        QTRY_VERIFY(dialog->exportMenu()->isVisible());
        QAction* action = nullptr;
        for (QAction* a : dialog->exportMenu()->actions()) {
            if (a->text() == item) {
                action = a;
            }
        }
        QVERIFY(action);
        QVERIFY(!action->icon().isNull());
        // Returns while the folder choice is still open; otherwise the next line could not find it
        // and answer it.
        action->trigger();
        QFileDialog* chooser = folderChooser();
        QVERIFY(chooser);
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // Both calls name the same folder, so it is the current directory as well as the chosen
        // entry when the dialog is accepted.
        chooser->setDirectory(target.path());
        chooser->selectFile(target.path());
        // The dialog's own "choose" button, as a user presses it.
        QMetaObject::invokeMethod(chooser, "accept");
        // The file is written after the choice returns. Reading the folder before the count is
        // back at zero could find no file or half of one.
        QTRY_COMPARE(dialog->operationsInFlight(), 0);

        const QStringList written = QDir(target.path()).entryList(QDir::Files);
        QCOMPARE(written.size(), 1);
        // Only the start and the ending are compared, as the part between them is left open.
        QVERIFY(written.first().startsWith(QStringLiteral("tikkaro_log_夜間バックアップ_")));
        QVERIFY(written.first().endsWith(suffix));
        const QString path = QDir(target.path()).filePath(written.first());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        if (suffix == u".csv") {
            const QStringList lines = content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The header is the first line in any case; later lines are not counted because a
            // quoted field can run over two of them.
            QCOMPARE(lines.first(),
                     QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力"));
            // The task's five logs (the stdout with a line feed is quoted over two lines).
            QCOMPARE(content.count(QStringLiteral(",夜間バックアップ,")), 5);
            // The empty error output leaves two commas side by side, and the output with a line
            // feed is put in quotes. Its tags are written as they are.
            QVERIFY(content.contains(
                QStringLiteral(",夜間バックアップ,success,0,2000,,\"<b>バックアップ完了</b>\n3 files\"")));
            // A missing exit code is written as the word null, so it can't be mistaken for an exit
            // code of 0.
            QVERIFY(content.contains(QStringLiteral(",夜間バックアップ,timeout,null,50,killed after 1 s,")));
            // The name of the other task must not appear, as its log is not part of this export.
            QVERIFY(!content.contains(QStringLiteral("レポート")));
        } else {
            const QJsonArray array = QJsonDocument::fromJson(content.toUtf8()).array();
            QStringList ids;
            for (const QJsonValue& value : array) {
                ids.append(value.toObject().value(QStringLiteral("id")).toString());
                QCOMPARE(value.toObject().value(QStringLiteral("taskId")).toString(), QStringLiteral("a"));
            }
            // The file keeps the order of the dialog's list, newest start first.
            QCOMPARE(ids, (QString::fromLatin1("run skip time fail ok").split(QLatin1Char(' '))));
        }

        QCOMPARE(f.bar->currentText(), QStringLiteral("ログをエクスポートしました: ") + QDir::toNativeSeparators(path));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::success);
        QCOMPARE(f.bar->actionButton()->text(), QStringLiteral("フォルダを開く"));
        FileUrlCatcher catcher;
        // Catches the address in place of the desktop, so no file manager opens during the test.
        // The handler is taken off straight after the click, because the catcher is a local object
        // and must not be called once it is gone.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QTest::mouseClick(f.bar->actionButton(), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The address is that of the folder and not of the exported file.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(target.path()).absolutePath())});
        // Pressing the button also closes the message.
        QVERIFY(!f.bar->isShowing());
    }

    // A deleted task's placeholder has no stored task: the export fails with the state's words and
    // the dialog stays open.
    void exportForADeletedTaskFails()
    {
        DialogFixture f;
        QTemporaryDir target;
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("a")));
        LogDetailDialog* dialog = f.open(QStringLiteral("a"));
        QCOMPARE(dialog->task().name(), QStringLiteral("削除されたタスク"));
        QCOMPARE(dialog->history().size(), 5);
        // Calls the export directly, without the menu and the folder choice, since only its result
        // matters for this case.
        waitForTask(dialog->exportLogsTo(ExportFormat::json, target.path()));
        QCOMPARE(f.bar->currentText(),
                 QStringLiteral("エクスポートに失敗しました: Exception: 対象のタスクが見つかりません。"));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        QVERIFY(dialog->isVisible());
        // The failure comes before anything is written, so no empty or partial file is left
        // behind.
        QVERIFY(QDir(target.path()).entryList(QDir::Files).isEmpty());
    }

    // An export that ends after the dialog closed says nothing.
    void anExportEndingAfterTheDialogClosedIsSilent()
    {
        DialogFixture f;
        QTemporaryDir target;
        LogDetailDialog* dialog = f.open(QStringLiteral("a"));
        // The export starts with the call and not when it is waited for. Holding on to the task
        // lets the dialog be deleted before the end is awaited.
        QCoro::Task<> running = dialog->exportLogsTo(ExportFormat::csv, target.path());
        // The fixture's pointer turns null with this, so its destructor doesn't delete the dialog
        // a second time.
        delete dialog;
        // A QCoro task can be moved but not copied.
        waitForTask(std::move(running));
        QVERIFY(!f.bar->isShowing());
        // The file itself was written: only the message is left out.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 1);
    }

    void openFolderOpensTheFolderOfAFile()
    {
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("a b & c.csv"));
        // The file is never created: a path that is not an existing folder is taken as a file, and
        // the folder around it is the answer. A path to a folder, as on the next line, gives that
        // folder itself.
        QCOMPARE(folderToOpen(file), QDir(dir.path()).absolutePath());
        QCOMPARE(folderToOpen(dir.path()), QDir(dir.path()).absolutePath());
        FileUrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        openFolder(dir.path());
        openFolder(file);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        const QUrl folder = QUrl::fromLocalFile(QDir(dir.path()).absolutePath());
        // Two calls, one with the folder and one with the file in it, give the same address twice.
        QCOMPARE(catcher.opened, (QList<QUrl>{folder, folder}));
    }

    // The dialog with long Japanese output and errors, in both themes.
    void grabs()
    {
        QString longOut;
        for (int i = 1; i <= 400; ++i) {
            // One arg() call fills each of the three places marked %1. The lines end in CR LF, as
            // output from Windows programs does.
            longOut += QStringLiteral("[%1] ドキュメントフォルダを同期しています: "
                                      "C:\\Users\\me\\Documents\\資料\\報告書_%1.docx -> D:\\Backup\\%1\r\n")
                           .arg(i);
        }
        QList<ExecutionLog> logs = sampleLogs();
        // 3723010 ms is 1 h 2 min 3.01 s. Started at 23:05:07, the run ends after midnight, at
        // 00:07:10 the next day.
        logs.append(logOf(QStringLiteral("long"),
                          QStringLiteral("a"),
                          ExecutionStatus::success,
                          on(8, 23),
                          3723010,
                          longOut,
                          QString(),
                          0));
        logs.append(logOf(QStringLiteral("err"),
                          QStringLiteral("a"),
                          ExecutionStatus::failed,
                          on(9, 1),
                          987,
                          QString(),
                          QStringLiteral("エラー: アクセスが拒否されました。\nrobocopy exit code 16"),
                          16));
        // With these thirty the task has 37 logs, which makes a long list for the picture. Starts
        // are a minute apart, and each third one, from i = 0, is a failure.
        for (int i = 0; i < 30; ++i) {
            logs.append(logOf(QStringLiteral("n%1").arg(i),
                              QStringLiteral("a"),
                              i % 3 ? ExecutionStatus::success : ExecutionStatus::failed,
                              on(7).addSeconds(i * 60),
                              100,
                              QStringLiteral("ok"),
                              QString(),
                              0));
        }
        DialogFixture f(logs);
        for (const QString& id : {QStringLiteral("long"), QStringLiteral("err")}) {
            for (const bool dark : {true, false}) {
                // The theme is set before the dialog is built, so a new dialog is opened for each
                // combination of log and theme.
                AppTheme::instance().apply(*qApp, dark);
                LogDetailDialog* dialog = f.open(QStringLiteral("a"), id);
                // Gives pending layout and paint events time to finish before the picture is
                // taken.
                QTest::qWait(50);
                const QImage image = dialog->grab().toImage();
                // A grabbed image is measured in device pixels, so this holds for a screen scale
                // of 1.
                QCOMPARE(image.size(), QSize(960, 660));
                QVERIFY(
                    image.save(QDir(outputFolder())
                                   .filePath(QStringLiteral("log_detail_%1_%2.png")
                                                 .arg(id, dark ? QStringLiteral("dark") : QStringLiteral("light")))));
                // Removed before the next open(), which would otherwise replace the pointer and
                // leave this dialog on screen under the host.
                delete dialog;
            }
        }
        // A second fixture without logs, for the pictures of the empty dialog.
        DialogFixture empty(QList<ExecutionLog>{});
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            LogDetailDialog* dialog = empty.open(QStringLiteral("b"));
            QTest::qWait(50);
            QVERIFY(dialog->grab().toImage().save(
                QDir(outputFolder())
                    .filePath(QStringLiteral("log_detail_empty_%1.png")
                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")))));
            delete dialog;
        }
        // Puts back the dark theme that initTestCase() set, as the loop ends on the light one.
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestLogDetailDialog)
#include "test_log_detail_dialog.moc"
