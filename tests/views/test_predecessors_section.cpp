// The predecessor tasks of the edit screen over the real task list: rows read the current names
// (a task deleted meanwhile shows "不明なタスク" and can still be removed), the add dialog offers
// every other task not yet chosen, in the list's order, filters them by a search line with the
// choice following the filter, and appends the chosen task with the chosen rule. PNG pictures in
// both themes for a person to look at.

#include "models/task.h"
#include "providers/task_provider.h"
#include "views/components/clamped_label.h"
#include "views/components/icon_button.h"
#include "views/edit/predecessor_dialog.h"
#include "views/edit/predecessors_section.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Gives grabs() the folder for its pictures. The system's temporary folder is the fallback when
// the environment variable is not set.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    // mkpath() also creates missing parent folders and succeeds when the folder is already there,
    // so every call may repeat it. A folder that could not be made shows up later as a failed
    // save() check in grabs().
    QDir().mkpath(folder);
    return folder;
}

using Dependencies = QList<TaskDependency>;

// What a row shows for an id that the task list does not hold. nameOf() returns it too, so
// expected and shown names agree for such ids.
const QString kUnknown = QStringLiteral("不明なタスク");
const QString kNoCandidates = QStringLiteral("依存関係として追加できる他のタスクが存在しません。");

// The tasks every test starts with, created through the task state, in this order.
const QList<std::pair<QString, QString>> kTasks{
    {QStringLiteral("t-backup-db"), QStringLiteral("Backup DB")},
    {QStringLiteral("t-backup-files"), QStringLiteral("backup files")},
    {QStringLiteral("t-report"), QStringLiteral("週次レポート")},
    {QStringLiteral("t-deploy"), QStringLiteral("Deploy <b>web</b>")},
};

// Looks the id up in kTasks only, so expectations can be written with ids. A task that a single
// test creates itself, such as "t-long", is not found here and gives kUnknown.
QString nameOf(const QString& id)
{
    for (const auto& [taskId, name] : kTasks) {
        if (taskId == id)
            return name;
    }
    return kUnknown;
}

// A loaded application state with kTasks, and the section in a shown window.
struct SectionFixture
{
    // Each creation is waited for before the next one starts, so the tasks are created in the
    // order of kTasks, the order in which the candidate tests expect the dialog to list them.
    SectionFixture()
    {
        for (const auto& [id, name] : kTasks) {
            // The task is taken apart into its fields, given the name from kTasks and built again;
            // everything else stays as cronTask() made it.
            Task::Fields fields = LoadedAppState::cronTask(id).fields();
            fields.name = name;
            waitForTask(app.state.tasks.createTask(Task(fields)));
        }
    }

    // Runs before the members are destroyed, so the dialog has ended and the section is gone while
    // the task state it was given still exists.
    ~SectionFixture() { close(); }

    // Puts a new section in a new window over the same application state, so one test can call it
    // several times. Without an own task id the section acts as for a task being created; with
    // one, as for editing that task.
    void open(Dependencies dependencies, std::optional<QString> ownTaskId)
    {
        // The earlier section has to end its dialog and its running operation before its window is
        // replaced.
        close();
        window = std::make_unique<QWidget>();
        window->resize(1150, 768);
        auto* column = new QVBoxLayout(window.get());
        section = new PredecessorsSection(std::move(dependencies), app.state.tasks, std::move(ownTaskId), window.get());
        column->addWidget(section);
        // The stretch takes the spare height, so the section stays at the top instead of being
        // spread over the window.
        column->addStretch(1);
        window->show();
        // A failed QVERIFY here would only return from this helper and let the test go on, so the
        // whole run is stopped instead.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the window did not show");
    }

    // Ends things in a fixed order: the dialog, then the operation waiting on it, then the window.
    // Does nothing when no section is open, so open() and the destructor can both call it at any
    // time.
    void close()
    {
        if (!section)
            return;
        // Rejecting counts as cancelling. Were the dialog left open, the add operation would stay
        // in flight and the wait below would run out.
        if (PredecessorDialog* dialog = openDialog())
            dialog->reject();
        // qWaitFor() keeps handling events while it waits, which lets the operation finish after
        // the dialog has closed.
        if (!QTest::qWaitFor([this] { return section->operationsInFlight() == 0; }))
            qFatal("the add dialog did not end");
        // Deleting the window deletes the section inside it, so the pointer is cleared at once; a
        // second close() then returns at its first check.
        window.reset();
        section = nullptr;
    }

    // Finds the dialog among the section's children and returns null when there is none or when it
    // is hidden, so a dialog that was closed but not yet deleted does not count as open. Needs an
    // open section.
    PredecessorDialog* openDialog() const
    {
        PredecessorDialog* dialog = section->findChild<PredecessorDialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    // Clicks the add button and waits for the dialog, which need not be there when the click
    // returns. Gives null if it does not appear in time, so callers check the result before using
    // it.
    PredecessorDialog* clickAdd() const
    {
        QTest::mouseClick(section->addButton(), Qt::LeftButton);
        PredecessorDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; });
        // The clicks and pictures that follow need the dialog to be on the screen, not merely
        // created.
        if (dialog)
            (void)QTest::qWaitForWindowExposed(dialog);
        return dialog;
    }

    // One string for each row, name and rule joined, as in "Backup DB -> 成功時に実行". The rows are
    // read afresh on each call, so QTRY_COMPARE can repeat the call until a redraw has happened.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (const PredecessorsSection::Row& row : section->rows())
            texts.append(row.text());
        return texts;
    }

    // Reads the model behind the list view, so the result is what the search has left, in the
    // order shown. The dialog must have a list; the one that only shows the message has none.
    static QStringList shownCandidates(const PredecessorDialog* dialog)
    {
        QStringList names;
        const QAbstractItemModel* model = dialog->taskList()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, 0).data().toString());
        return names;
    }

    // An empty string means that nothing is selected; the search tests use the same convention in
    // their "selected" column.
    static QString selectedName(const PredecessorDialog* dialog)
    {
        const QModelIndexList selected = dialog->taskList()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? QString() : selected.first().data().toString();
    }

    // Declared before the window so that it outlives it: members are destroyed in reverse order.
    LoadedAppState app;
    std::unique_ptr<QWidget> window;
    // Not owned here: the window deletes it. Null whenever no section is open, which is what
    // close() goes by.
    PredecessorsSection* section = nullptr;
};

} // namespace

// Tests of the section and its add dialog through their widgets. A test builds its own
// SectionFixture, opens the section with given dependencies, acts with the mouse or keyboard, and
// then compares the dependencies, the row texts and the count of dependenciesChanged. Tests with a
// "_data" partner run once for each of its rows. Task changes go through the task state, while
// choices go through the dialog. As the theme is shared by the whole application, a test that
// changes it sets it back.
class TestPredecessorsSection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the environment is switched before any
    // fixture builds its application state.
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    // The texts are expected in the order of the dependencies, not of the task list: in "the three
    // rules" the report comes before "backup files", although kTasks has them the other way round.
    void rows_data()
    {
        QTest::addColumn<Dependencies>("dependencies");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("none") << Dependencies{} << QStringList{};
        QTest::newRow("the three rules") << Dependencies{{QStringLiteral("t-backup-db"), DependencyRule::success},
                                                         {QStringLiteral("t-report"), DependencyRule::failed},
                                                         {QStringLiteral("t-backup-files"), DependencyRule::completed}}
                                         << QStringList{QStringLiteral("Backup DB -> 成功時に実行"),
                                                        QStringLiteral("週次レポート -> 失敗時に実行（リカバリ）"),
                                                        QStringLiteral("backup files -> 完了時に実行（成否不問）")};
        // Markup in a name is the user's text, shown as typed.
        QTest::newRow("markup in a name") << Dependencies{{QStringLiteral("t-deploy"), DependencyRule::success}}
                                          << QStringList{QStringLiteral("Deploy <b>web</b> -> 成功時に実行")};
        // "t-gone" is never created, so its row has no name from the start. The row after it must
        // still find its own name.
        QTest::newRow("a task that is gone") << Dependencies{{QStringLiteral("t-gone"), DependencyRule::success},
                                                             {QStringLiteral("t-report"), DependencyRule::success}}
                                             << QStringList{QStringLiteral("不明なタスク -> 成功時に実行"),
                                                            QStringLiteral("週次レポート -> 成功時に実行")};
    }

    // The section is opened as if "t-deploy" were being edited, even for the row that has
    // "t-deploy" as its predecessor: the own id limits what the dialog offers, not which given
    // dependencies are shown.
    void rows()
    {
        QFETCH(Dependencies, dependencies);
        QFETCH(QStringList, texts);

        SectionFixture f;
        f.open(dependencies, QStringLiteral("t-deploy"));
        QCOMPARE(f.section->dependencies(), dependencies);
        QCOMPARE(f.section->headingLabel()->text(), QStringLiteral("先行タスク（依存関係）の定義"));
        QCOMPARE(f.section->addButton()->text(), QStringLiteral("先行タスクを追加"));
        QCOMPARE(f.rowTexts(), texts);
        // The label stands in for the rows: it is seen exactly when there are none. isVisible()
        // can tell this only because the window is shown.
        QCOMPARE(f.section->emptyLabel()->isVisible(), texts.isEmpty());
        QCOMPARE(f.section->emptyLabel()->text(),
                 QStringLiteral("先行タスクはありません（スケジュール時刻に直接起動します）。"));
        for (const PredecessorsSection::Row& row : f.section->rows()) {
            // Plain text is what keeps "<b>web</b>" readable as typed; a label left to detect rich
            // text could show it as bold.
            QCOMPARE(row.name->textFormat(), Qt::PlainText);
            QCOMPARE(row.rule->textFormat(), Qt::PlainText);
            QCOMPARE(row.remove->iconColor(), AppTheme::instance().colors().error);
            QVERIFY(row.remove->accessibleName().contains(QStringLiteral("削除")));
        }
        QCOMPARE(accessibilityProblems(f.window.get()), QStringList());
    }

    // Names are read when the section redraws: a predecessor deleted (or renamed) while the form
    // is open shows as it now is, and the unknown one can still be removed.
    void followsTheTaskList()
    {
        SectionFixture f;
        f.open({{QStringLiteral("t-backup-db"), DependencyRule::success},
                {QStringLiteral("t-report"), DependencyRule::completed}},
               std::nullopt);
        // Set up after open(), so only what happens from here on is counted.
        QSignalSpy changed(f.section, &PredecessorsSection::dependenciesChanged);

        waitForTask(f.app.state.tasks.deleteTask(QStringLiteral("t-backup-db")));
        // The redraw may come after the deletion has finished, hence the repeated comparison. The
        // row keeps its place and its rule; only the name is replaced.
        QTRY_COMPARE(f.rowTexts(),
                     (QStringList{QStringLiteral("不明なタスク -> 成功時に実行"),
                                  QStringLiteral("週次レポート -> 完了時に実行（成否不問）")}));
        // Starting from the stored fields keeps the id, so the update reaches the same task and
        // changes nothing but its name.
        Task::Fields renamed = f.app.state.tasks.task(QStringLiteral("t-report"))->fields();
        renamed.name = QStringLiteral("月次レポート");
        waitForTask(f.app.state.tasks.updateTask(Task(renamed)));
        QTRY_COMPARE(f.rowTexts().last(), QStringLiteral("月次レポート -> 完了時に実行（成否不問）"));
        // The list changing is not a change of the form.
        QCOMPARE(changed.count(), 0);

        // The first click removes the unknown row; the report then moves up to be first, so the
        // same expression, read again, removes that one next.
        QTest::mouseClick(f.section->rows().first().remove, Qt::LeftButton);
        // Compared without waiting: the signal must have been sent by the time the click returns.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.section->dependencies(), (Dependencies{{QStringLiteral("t-report"), DependencyRule::completed}}));
        QCOMPARE(f.rowTexts(), QStringList{QStringLiteral("月次レポート -> 完了時に実行（成否不問）")});
        QTest::mouseClick(f.section->rows().first().remove, Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        QVERIFY(f.section->dependencies().isEmpty());
        QVERIFY(f.section->emptyLabel()->isVisible());
    }

    // A long name is cut with an ellipsis; the rule after it stays whole and the delete button
    // stays in the row.
    void longNameKeepsTheRule()
    {
        SectionFixture f;
        Task::Fields longOne = LoadedAppState::cronTask(QStringLiteral("t-long")).fields();
        // The phrase is 21 characters long, so twelve of them make 252, which cannot fit across a
        // window 700 pixels wide.
        longOne.name = QStringLiteral("夜間の全データベースのバックアップと検証 ").repeated(12);
        waitForTask(f.app.state.tasks.createTask(Task(longOne)));
        f.open({{QStringLiteral("t-long"), DependencyRule::failed}}, std::nullopt);
        f.window->resize(700, 400);
        const PredecessorsSection::Row& row = f.section->rows().first();
        // The new size reaches the labels through events, so this check is repeated. Once it
        // holds, the layout is done and the checks below can read the geometry directly.
        QTRY_VERIFY(row.name->isElided(row.name->width()));
        // The cut concerns only the display: the row's text still carries the full name.
        QCOMPARE(row.text(), longOne.name + QStringLiteral(" -> 失敗時に実行（リカバリ）"));
        // The rule gets exactly the width it asks for, so all the shortening falls on the name.
        QCOMPARE(row.rule->width(), row.rule->sizeHint().width());
        QVERIFY(row.rule->geometry().right() < row.remove->geometry().left());
        // QRect::right() is left + width - 1, so a button that ends flush with a row 600 wide has
        // 599 here.
        QVERIFY(row.remove->geometry().right() <= row.row->width());
    }

    // What the dialog should offer is the task list without the own task and without the tasks
    // already chosen.
    void candidates_data()
    {
        QTest::addColumn<std::optional<QString>>("ownTaskId");
        QTest::addColumn<Dependencies>("dependencies");
        QTest::addColumn<QStringList>("candidates");

        // In the order of kTasks, so the rows below can name what remains by index: 0 and 1 are
        // the backups, 2 the report, 3 the deployment.
        const QStringList all{nameOf(QStringLiteral("t-backup-db")),
                              nameOf(QStringLiteral("t-backup-files")),
                              nameOf(QStringLiteral("t-report")),
                              nameOf(QStringLiteral("t-deploy"))};
        QTest::newRow("creating: every task") << std::optional<QString>() << Dependencies{} << all;
        // The own task is index 1, which leaves 0, 2 and 3 in their old order.
        QTest::newRow("editing: not itself") << std::optional<QString>(QStringLiteral("t-backup-files"))
                                             << Dependencies{} << QStringList{all[0], all[2], all[3]};
        // The own task takes away index 3 and the chosen ones 2 and 0, so only 1 is left.
        QTest::newRow("not those chosen") << std::optional<QString>(QStringLiteral("t-deploy"))
                                          << Dependencies{{QStringLiteral("t-report"), DependencyRule::failed},
                                                          {QStringLiteral("t-backup-db"), DependencyRule::success}}
                                          << QStringList{all[1]};
        // An unknown predecessor takes no task away.
        QTest::newRow("a gone predecessor")
            << std::optional<QString>() << Dependencies{{QStringLiteral("t-gone"), DependencyRule::success}} << all;
        // Three chosen tasks and the own one make up all four, so nothing is left to offer.
        QTest::newRow("every other task chosen")
            << std::optional<QString>(QStringLiteral("t-deploy"))
            << Dependencies{{QStringLiteral("t-backup-db"), DependencyRule::success},
                            {QStringLiteral("t-backup-files"), DependencyRule::success},
                            {QStringLiteral("t-report"), DependencyRule::completed}}
            << QStringList{};
        // With no own task to leave out, all four have to be chosen before the list is empty.
        QTest::newRow("creating, every task chosen")
            << std::optional<QString>()
            << Dependencies{{QStringLiteral("t-backup-db"), DependencyRule::success},
                            {QStringLiteral("t-backup-files"), DependencyRule::success},
                            {QStringLiteral("t-report"), DependencyRule::completed},
                            {QStringLiteral("t-deploy"), DependencyRule::failed}}
            << QStringList{};
    }

    // The dialog takes one of two forms, depending on whether there is anything to offer. Each is
    // left without adding, so the dependencies and the change count must be untouched at the end.
    void candidates()
    {
        QFETCH(std::optional<QString>, ownTaskId);
        QFETCH(Dependencies, dependencies);
        QFETCH(QStringList, candidates);

        SectionFixture f;
        f.open(dependencies, ownTaskId);
        QSignalSpy changed(f.section, &PredecessorsSection::dependenciesChanged);
        PredecessorDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("先行タスクの追加"));
        QCOMPARE(accessibilityProblems(dialog), QStringList());
        if (candidates.isEmpty()) {
            QVERIFY(dialog->messageLabel()->isVisible());
            QCOMPARE(dialog->messageLabel()->text(), kNoCandidates);
            QCOMPARE(dialog->closeButton()->text(), QStringLiteral("閉じる"));
            // With nothing to offer the list view does not exist at all, so this tests the pointer
            // rather than an empty model.
            QVERIFY(!dialog->taskList());
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        } else {
            QVERIFY(!dialog->messageLabel());
            QCOMPARE(SectionFixture::shownCandidates(dialog), candidates);
            // The first one is chosen from the start, and "成功時" is the rule.
            QCOMPARE(SectionFixture::selectedName(dialog), candidates.first());
            QCOMPARE(dialog->ruleBox()->currentText(), QStringLiteral("成功時 (Success)"));
            QVERIFY(dialog->addButton()->isEnabled());
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        }
        // The dialog goes first and the operation that opened it may end a little later, so both
        // are waited for before looking for changes.
        QTRY_VERIFY(!f.openDialog());
        QTRY_COMPARE(f.section->operationsInFlight(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.section->dependencies(), dependencies);
    }

    // The dialog and the row word the same rule differently, so each wording has its own column.
    // The index is the rule's position in the dialog's box.
    void addsWithRule_data()
    {
        QTest::addColumn<int>("ruleIndex");
        QTest::addColumn<QString>("ruleChoice");
        QTest::addColumn<DependencyRule>("rule");
        QTest::addColumn<QString>("rowText");

        QTest::newRow("success") << 0 << QStringLiteral("成功時 (Success)") << DependencyRule::success
                                 << QStringLiteral("週次レポート -> 成功時に実行");
        QTest::newRow("failed") << 1 << QStringLiteral("失敗時 (Failed/リカバリ)") << DependencyRule::failed
                                << QStringLiteral("週次レポート -> 失敗時に実行（リカバリ）");
        QTest::newRow("completed") << 2 << QStringLiteral("完了時 (Completed/成否不問)") << DependencyRule::completed
                                   << QStringLiteral("週次レポート -> 完了時に実行（成否不問）");
    }

    void addsWithRule()
    {
        QFETCH(int, ruleIndex);
        QFETCH(QString, ruleChoice);
        QFETCH(DependencyRule, rule);
        QFETCH(QString, rowText);

        SectionFixture f;
        const Dependencies existing{{QStringLiteral("t-backup-db"), DependencyRule::success}};
        // With "t-deploy" as the own task and "t-backup-db" already chosen, the dialog offers only
        // "backup files" and the report, which puts the report at row 1.
        f.open(existing, QStringLiteral("t-deploy"));
        QSignalSpy changed(f.section, &PredecessorsSection::dependenciesChanged);
        PredecessorDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QCOMPARE(dialog->ruleBox()->count(), 3);
        // A click on the row of the report, then the rule.
        QListView* list = dialog->taskList();
        const QModelIndex report = list->model()->index(1, 0);
        QCOMPARE(report.data().toString(), nameOf(QStringLiteral("t-report")));
        // visualRect() is in the coordinates of the viewport, and it is the viewport that receives
        // the mouse, so the click goes there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(report).center());
        QCOMPARE(SectionFixture::selectedName(dialog), nameOf(QStringLiteral("t-report")));
        dialog->ruleBox()->setCurrentIndex(ruleIndex);
        QCOMPARE(dialog->ruleBox()->currentText(), ruleChoice);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);

        QTRY_COMPARE(changed.count(), 1);
        QTRY_VERIFY(!f.openDialog());
        // The new dependency goes behind the existing one, which keeps its place and rule.
        QCOMPARE(f.section->dependencies(),
                 (Dependencies{existing.first(), TaskDependency(QStringLiteral("t-report"), rule)}));
        QCOMPARE(f.rowTexts(), (QStringList{QStringLiteral("Backup DB -> 成功時に実行"), rowText}));
    }

    // Each row follows one choice through a search. The choice stays if its task is still shown,
    // moves to the first shown task if not, and is gone when nothing is shown.
    void searchFilter_data()
    {
        QTest::addColumn<QString>("clicked"); // chosen by a click before the search; empty: the first
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("selected"); // empty: none, "追加" disabled

        const QString db = nameOf(QStringLiteral("t-backup-db"));
        const QString files = nameOf(QStringLiteral("t-backup-files"));
        const QString report = nameOf(QStringLiteral("t-report"));
        const QString deploy = nameOf(QStringLiteral("t-deploy"));
        QTest::newRow("ignores case, keeps the first")
            << QString() << QStringLiteral("BACKUP") << QStringList{db, files} << db;
        QTest::newRow("keeps a chosen one still shown")
            << files << QStringLiteral("back") << QStringList{db, files} << files;
        // "DB" is found in "Backup DB" only, so the clicked "backup files" disappears and the
        // choice moves.
        QTest::newRow("chosen one filtered out: first shown") << files << QStringLiteral("DB") << QStringList{db} << db;
        QTest::newRow("Japanese substring") << QString() << QStringLiteral("レポート") << QStringList{report} << report;
        QTest::newRow("markup is matched as text")
            << QString() << QStringLiteral("<b>") << QStringList{deploy} << deploy;
        // The name ends in "files", so the text would not match with its trailing space; it has to
        // be trimmed first.
        QTest::newRow("surrounding spaces ignored")
            << QString() << QStringLiteral("  files ") << QStringList{files} << files;
        QTest::newRow("nothing matches") << report << QStringLiteral("zzz") << QStringList{} << QString();
    }

    // Goes through the dialog in three steps: search and check the choice, clear the search and
    // check again, then search once more and add. The last step shows that the marked task and the
    // added one are the same.
    void searchFilter()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QString, selected);

        SectionFixture f;
        f.open({}, std::nullopt);
        PredecessorDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QListView* list = dialog->taskList();
        if (!clicked.isEmpty()) {
            // A name that is not offered gives -1, which the next line catches before it is used
            // as a row.
            const int row = static_cast<int>(SectionFixture::shownCandidates(dialog).indexOf(clicked));
            QVERIFY(row >= 0);
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
            QCOMPARE(SectionFixture::selectedName(dialog), clicked);
        }
        // Typed as a user does, key by key.
        dialog->searchEdit()->setFocus();
        // insert() enters the whole text as one edit. The checks below do not wait, so the filter
        // and the choice must follow the edit at once.
        dialog->searchEdit()->insert(search);
        QCOMPARE(SectionFixture::shownCandidates(dialog), shown);
        QCOMPARE(SectionFixture::selectedName(dialog), selected);
        QCOMPARE(dialog->addButton()->isEnabled(), !selected.isEmpty());

        // Clearing the search shows all again with a choice made.
        dialog->searchEdit()->clear();
        // No own task and no dependencies were given, so all tasks of kTasks come back.
        QCOMPARE(SectionFixture::shownCandidates(dialog).size(), kTasks.size());
        QVERIFY(dialog->addButton()->isEnabled());
        // The choice stays where the search left it and does not return to the clicked task. After
        // files and "DB" it is still "Backup DB"; after report and "zzz" nothing was marked, so
        // the first of all tasks is taken, not the report.
        QCOMPARE(SectionFixture::selectedName(dialog), selected.isEmpty() ? shownCandidatesFirst(dialog) : selected);

        // And what "追加" takes is what is marked.
        dialog->searchEdit()->insert(search);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        if (selected.isEmpty()) {
            // Nothing marked: the disabled button does nothing and the dialog stays.
            QTest::qWait(50);
            // The short wait before this gives a dialog that closes by mistake the time to do so.
            QVERIFY(f.openDialog());
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            QTRY_COMPARE(f.section->operationsInFlight(), 0);
            QVERIFY(f.section->dependencies().isEmpty());
            return;
        }
        QTRY_COMPARE(f.section->operationsInFlight(), 0);
        QCOMPARE(f.section->dependencies().size(), 1);
        // A dependency holds the id of its task, so it is turned back into a name for the
        // comparison.
        QCOMPARE(nameOf(f.section->dependencies().first().parentTaskId()), selected);
    }

    // Typing and choosing without the mouse: the arrow keys in the search line move the choice,
    // Enter adds it.
    void keyboardOnly()
    {
        SectionFixture f;
        f.open({}, std::nullopt);
        PredecessorDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        // Nobody clicked into the search line: the dialog has to put the focus there itself.
        QTRY_VERIFY(dialog->searchEdit()->hasFocus());
        QTest::keyClicks(dialog->searchEdit(), QStringLiteral("backup"));
        QCOMPARE(SectionFixture::selectedName(dialog), nameOf(QStringLiteral("t-backup-db")));
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Down);
        QCOMPARE(SectionFixture::selectedName(dialog), nameOf(QStringLiteral("t-backup-files")));
        // "backup files" is the last one shown, so a further Down stays on it instead of going
        // round to the first.
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Down);
        QCOMPARE(SectionFixture::selectedName(dialog), nameOf(QStringLiteral("t-backup-files")));
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Up);
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Down);
        // The arrows move the choice in the list while the focus stays in the search line, so
        // Enter is pressed there too.
        QVERIFY(dialog->searchEdit()->hasFocus());
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
        // The rule box was not touched, so the dependency gets the rule set from the start,
        // success.
        QTRY_COMPARE(f.section->dependencies(),
                     (Dependencies{{QStringLiteral("t-backup-files"), DependencyRule::success}}));
        QTRY_VERIFY(!f.openDialog());
    }

    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // Takes the pictures in one theme per data row. Apart from the dialogs appearing and the files
    // being written, nothing is checked here; the pictures themselves are judged by eye.
    void grabs()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QDir out(outputFolder());
        SectionFixture f;
        Task::Fields longOne = LoadedAppState::cronTask(QStringLiteral("t-long")).fields();
        longOne.name =
            QStringLiteral("とても長い名前のタスク・夜間の全データベースのバックアップと検証と通知 ").repeated(3);
        waitForTask(f.app.state.tasks.createTask(Task(longOne)));
        for (const QSize& size : {QSize(1150, 768), QSize(1100, 600)}) {
            // Size and theme go into the file name so that no picture overwrites another, as in
            // "predecessors_empty_1150x768_dark.png".
            const QString sized = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(suffix);
            f.open({}, std::nullopt);
            // open() always starts at 1150 by 768, so the size is set again after each call.
            f.window->resize(size);
            QVERIFY(f.window->grab().save(out.filePath(QStringLiteral("predecessors_empty_%1.png").arg(sized))));
            // One picture holds three kinds of row: an ordinary name, one too long for the row and
            // a task that does not exist.
            f.open({{QStringLiteral("t-backup-db"), DependencyRule::success},
                    {QStringLiteral("t-long"), DependencyRule::failed},
                    {QStringLiteral("t-gone"), DependencyRule::completed}},
                   QStringLiteral("t-deploy"));
            f.window->resize(size);
            QVERIFY(f.window->grab().save(out.filePath(QStringLiteral("predecessors_rows_%1.png").arg(sized))));
        }
        f.open({}, std::nullopt);
        PredecessorDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QVERIFY(dialog->grab().save(out.filePath(QStringLiteral("predecessor_dialog_%1.png").arg(suffix))));
        dialog->searchEdit()->insert(QStringLiteral("backup"));
        QVERIFY(dialog->grab().save(out.filePath(QStringLiteral("predecessor_dialog_search_%1.png").arg(suffix))));
        // open() rejects the dialog that is still showing, so the old pointer must not be used
        // until clickAdd() has given a new one. Four chosen tasks and the own one cover all five,
        // so this dialog shows only the message.
        f.open({{QStringLiteral("t-backup-db"), DependencyRule::success},
                {QStringLiteral("t-backup-files"), DependencyRule::success},
                {QStringLiteral("t-report"), DependencyRule::success},
                {QStringLiteral("t-long"), DependencyRule::success}},
               QStringLiteral("t-deploy"));
        dialog = f.clickAdd();
        QVERIFY(dialog);
        QVERIFY(dialog->grab().save(out.filePath(QStringLiteral("predecessor_dialog_none_%1.png").arg(suffix))));
        // The tests share one application, and initTestCase() set the dark theme for them, so it
        // is put back.
        AppTheme::instance().apply(*qApp, true);
    }

private:
    // value(0) gives an empty string for an empty list, where first() requires an element. Kept
    // out of the private slots so that Qt Test does not take it for a test.
    static QString shownCandidatesFirst(const PredecessorDialog* dialog)
    {
        return SectionFixture::shownCandidates(dialog).value(0);
    }
};

// Creates the QApplication that qApp refers to, then runs the slots of the class. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPredecessorsSection)

#include "test_predecessors_section.moc"
