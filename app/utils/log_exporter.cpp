/*
 * Exports a task's execution logs as CSV or JSON text. The export coroutine settles the folder and
 * file name first, then hands building and writing to a worker, and returns the path once that
 * work is done. The text builders are static and work only on what they are given, so the worker
 * needs nothing from the exporter object.
 */
#include "utils/log_exporter.h"

#include "models/json.h"
#include "utils/app_exception.h"
#include "utils/run_on_worker.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString csvField(const QString& value)
{
    const bool needsQuotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\n')) ||
                             value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('"'));
    if (!needsQuotes) {
        return value;
    }
    QString quoted = value;
    // Inside a quoted field a quote is written twice, so `a"b` becomes `"a""b"`.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString defaultOutputFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty()) {
        throw AppException(QStringLiteral("ログの保存先フォルダ (ダウンロードまたはドキュメント) が見つかりません。"));
    }
    return folder;
}

// Runs on a worker.
void writeFile(const QString& folder, const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(folder)) {
        throw AppException(QStringLiteral("フォルダ %1 を作成できません。").arg(QDir::toNativeSeparators(folder)));
    }
    // QSaveFile replaces an existing file only once the new content is complete and on disk.
    QSaveFile file(path);
    // The tests run in order and stop at the first failure, a short write included. Without a
    // successful commit an existing file at this path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        throw AppException(QStringLiteral("ログファイル %1 を書き込めません: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

} // namespace

LogExporter::LogExporter()
    : clock_(&DateTime::now)
{
}

LogExporter::LogExporter(QString outputFolder, ClockFunction clock)
    : outputFolder_(std::move(outputFolder))
    , clock_(std::move(clock))
{
}

// The logs and the task are taken by value because the coroutine may outlive the caller's own
// copies while it is suspended.
QCoro::Task<QString> LogExporter::exportToFile(ExportFormat format, QList<ExecutionLog> logs, Task task) const
{
    const QString folder = outputFolder_.isEmpty() ? defaultOutputFolder() : outputFolder_;
    // The clock is read before the worker starts, so the stamp tells when the export was asked
    // for. Members are used only up to here, not after the suspension.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + fileName(task.name(), format, clock_()));
    // A task with a long history makes a large file: building and writing it would stall the
    // window, so both happen on a worker.
    const auto work = [format, logs = std::move(logs), task = std::move(task), folder, path] {
        const QString content = format == ExportFormat::csv ? toCsv(logs, task) : toJson(logs);
        writeFile(folder, path, content.toUtf8());
    };
    co_await runOnWorker(work);
    co_return QDir::toNativeSeparators(path);
}

QString LogExporter::toCsv(const QList<ExecutionLog>& logs, const Task& task)
{
    QString csv = QStringLiteral("開始日時,タスク名,ステータス,終了コード,実行時間(ミリ秒),エラー出力,標準出力\n");
    // The name is the same in every row, so it is quoted once, outside the loop.
    const QString taskName = csvField(task.name());
    for (const ExecutionLog& log : logs) {
        // A log without an exit code shows the word null, which keeps it apart from a real 0; a
        // missing duration, by contrast, is written as 0.
        const QString exitCode = log.exitCode() ? QString::number(*log.exitCode()) : QStringLiteral("null");
        csv += log.startedAt().toIsoString() + QLatin1Char(',') + taskName + QLatin1Char(',') + enumName(log.status()) +
               QLatin1Char(',') + exitCode + QLatin1Char(',') +
               QString::number(log.durationMilliseconds().value_or(0)) + QLatin1Char(',') + csvField(log.stderrText()) +
               QLatin1Char(',') + csvField(log.stdoutText()) + QLatin1Char('\n');
    }
    return csv;
}

QString LogExporter::toJson(const QList<ExecutionLog>& logs)
{
    Json array = Json::array();
    for (const ExecutionLog& log : logs) {
        array.push_back(log.toJson());
    }
    return QString::fromUtf8(json::dump(array, 2));
}

QString LogExporter::fileName(const QString& taskName, ExportFormat format, const DateTime& time)
{
    // Each forbidden character is replaced one for one, so `a/b` becomes `a_b`. Different names
    // can thus end up alike, with only the time stamp to separate them.
    QString name = taskName;
    for (QChar& c : name) {
        // The characters Windows forbids in file names; separators among them, so that a name
        // never reaches outside the folder. Control characters are forbidden there too.
        if (QStringView(u"\\/:*?\"<>|").contains(c) || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    // All three values go into a single arg call, which substitutes them in one pass: a task name
    // containing "%2" stays as it is instead of taking in the time stamp.
    return QStringLiteral("tikkaro_log_%1_%2.%3")
        .arg(name,
             QString::number(time.millisecondsSinceEpoch()),
             format == ExportFormat::csv ? QStringLiteral("csv") : QStringLiteral("json"));
}
