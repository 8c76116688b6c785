/*
 * Runs updateTasks against real files in a temporary directory and checks both what it returns and
 * what it leaves on disk. A change is a function that edits the task list in place and returns
 * whether it altered anything; the result is the saved list, or an empty optional when there was
 * nothing to write. The cases cover writers that overlap, a change that matches no task, and a
 * tasks file that does not parse, with and without a fallback list.
 */
#include "services/storage/storage_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

using namespace storage_samples;

namespace {

// The id and name are captured by value because the change can run after the caller's temporaries
// are gone. The first match is rebuilt from a copy of its fields; false reports that no task had
// the id.
StorageService::TaskListChange renameTo(const QString& id, const QString& name)
{
    return [id, name](QList<Task>& tasks) {
        for (Task& t : tasks) {
            if (t.id() == id) {
                auto fields = t.fields();
                fields.name = name;
                t = Task(fields);
                return true;
            }
        }
        return false;
    };
}

// A failed QVERIFY returns from this helper only, so the calling test is marked failed but goes
// on. The file is closed on return, so the bytes are out before a service reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// A change of the task list that is one step for every other writer of the tasks file.
class TestStorageUpdateTasks : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void changesTheStoredListAndKeepsOtherWritersChanges()
    {
        QTemporaryDir dir;
        StorageService storage(dir.path(), cipher_);
        // Waited for here so that a two-task list is on disk before the overlapping writers start.
        waitForTask(storage.saveTasks({task(QStringLiteral("a")), task(QStringLiteral("b"))}));

        // Started together: a whole-list save and two updates of different tasks. The updates
        // run after the save, each on the list as the previous writer left it.
        auto save =
            storage.saveTasks({task(QStringLiteral("a")), task(QStringLiteral("b")), task(QStringLiteral("c"))});
        auto first = storage.updateTasks(renameTo(QStringLiteral("a"), QStringLiteral("A")));
        // Task c exists only in the list being saved above. Run on the earlier two-task list, this
        // change would return false and the result would be empty.
        auto second = storage.updateTasks(renameTo(QStringLiteral("c"), QStringLiteral("C")));
        waitForTask(std::move(save));
        QVERIFY(waitForTask(std::move(first)).has_value());
        const auto saved = waitForTask(std::move(second));
        QVERIFY(saved.has_value());
        QCOMPARE(saved->size(), 3);

        const QList<Task> stored = waitForTask(storage.loadTasks());
        // The name A must outlive the second update, which writes the whole list again; a stale
        // copy there would bring the old name back.
        QCOMPARE(stored[0].name(), QStringLiteral("A"));
        QCOMPARE(stored[1].name(), QStringLiteral("Backup"));
        QCOMPARE(stored[2].name(), QStringLiteral("C"));
    }

    void aChangeThatDoesNothingWritesNothing()
    {
        QTemporaryDir dir;
        StorageService storage(dir.path(), cipher_);
        const auto saved = waitForTask(storage.updateTasks(renameTo(QStringLiteral("x"), QStringLiteral("X"))));
        QVERIFY(!saved.has_value());
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("tasks.json"))));
    }

    void unreadableFileFailsTheUpdateAndStaysAsItIs()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("tasks.json"));
        writeFile(path, "{\"tasks\": [");
        StorageService storage(dir.path(), cipher_);
        QString error;
        try {
            // If nothing is thrown, error stays empty and the prefix check below fails.
            waitForTask(storage.updateTasks(renameTo(QStringLiteral("a"), QStringLiteral("A"))));
        } catch (const AppException& e) {
            error = e.message();
        }
        QVERIFY(error.startsWith(QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ")));
        QCOMPARE(readBytes(path), QByteArray("{\"tasks\": ["));
    }

    void unreadableFileWithAFallbackIsSetAsideThenReplaced()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("tasks.json"));
        writeFile(path, "{\"tasks\": [");
        StorageService storage(dir.path(), cipher_);
        DiagnosticsCapture capture;
        const StorageService::TaskListChange append = [](QList<Task>& tasks) {
            tasks.append(task(QStringLiteral("new")));
            return true;
        };
        // The stored text cannot be parsed, so the change starts from the fallback: one task plus
        // the appended one gives the 2 checked below.
        const auto saved = waitForTask(storage.updateTasks(append, QList<Task>{task(QStringLiteral("shown"))}));
        QVERIFY(saved.has_value());
        QCOMPARE(saved->size(), 2);
        QCOMPARE(waitForTask(storage.loadTasks()).size(), 2);
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("tasks.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(QDir(dir.path()).filePath(copies[0])), QByteArray("{\"tasks\": ["));
        // Exactly one captured error line must name the copy, so that the user can find the old
        // bytes.
        QCOMPARE(capture.err().filter(copies[0]).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStorageUpdateTasks)
#include "test_storage_update_tasks.moc"
