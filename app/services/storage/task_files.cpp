/*
 * Brings a folder of per-task files in line with the task list in two passes: files without a
 * matching task are deleted, then each task with a usable id gets its file, written only when the
 * bytes differ. The file steps throw on failure; mirror turns that into a diagnostic line, which
 * ends the remaining work but keeps the lines gathered before.
 */
#include "services/storage/task_files.h"

#include "services/storage/storage_files.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace task_files {
namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A file that already holds exactly `text` is left as it is: most saves change one task, and
// rewriting thousands of unchanged files costs far more than reading them (and touches every
// file the history repository then has to look at again).
bool holds(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Sizes are compared first, so a file of another length is not read. A missing file fails to
    // open and counts as different, which gets it created.
    return file.open(QIODevice::ReadOnly) && file.size() == text.size() && file.readAll() == text;
}

void writePlainFile(const QString& path, const QByteArray& text)
{
    if (holds(path, text)) {
        return;
    }
    QFile file(path);
    // A copy cut short by a failure here no longer matches its text, so the next mirror writes it
    // again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        throw AppException(QStringLiteral("ファイル %1 に書き込めません: %2").arg(native(path), file.errorString()));
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw AppException(QStringLiteral("ファイル %1 に書き込めません: %2").arg(native(path), file.errorString()));
    }
}

} // namespace

bool isSafeFileStem(const QString& id)
{
    return !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) && !id.contains(QLatin1Char(':')) &&
           !id.contains(QChar(u'\0')) && !id.contains(QStringLiteral(".."));
}

QStringList mirror(const QString& folder, const QList<Task>& tasks, const QList<QByteArray>& encoded)
{
    static const QString description = QStringLiteral("個別タスクファイルの保存に失敗しました");
    QStringList problems;
    try {
        storage_files::ensureDirectory(folder);
        QSet<QString> ids;
        ids.reserve(tasks.size());
        for (const Task& task : tasks) {
            ids.insert(task.id());
        }
        const QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                continue;
            }
            QString stem = entry.fileName();
            // With a task "a", both "a.json" and "a.json.json" reduce to "a" and stay; "notes.txt"
            // stays only if a task has that very id.
            stem.remove(QStringLiteral(".json"));
            // A failed delete throws, so no task file is written in this round.
            if (!ids.contains(stem) && !QFile::remove(entry.filePath())) {
                throw AppException(QStringLiteral("ファイル %1 を削除できません。").arg(native(entry.filePath())));
            }
        }
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QString& id = tasks[i].id();
            // Unlike a failed write, an unusable id skips only its own task and the loop goes on.
            if (!isSafeFileStem(id)) {
                problems.append(
                    description + QStringLiteral(": ") +
                    AppException(
                        QStringLiteral("タスクID \"%1\" はファイル名に使えないため、個別ファイルを書きません。")
                            .arg(id))
                        .toString());
                continue;
            }
            writePlainFile(dir.filePath(id + QStringLiteral(".json")), encoded[i]);
        }
    } catch (const std::exception& e) {
        problems.append(description + QStringLiteral(": ") + errorText(e));
    }
    return problems;
}

} // namespace task_files
