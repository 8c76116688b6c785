#include "services/schedule/last_alive_stamp.h"

#include "platform/durable_files.h"
#include "utils/diagnostics.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

const QString kKey = QStringLiteral("lastAlive");
// Far more than the file ever holds: anything larger is not ours.
constexpr qint64 kLargestFile = 4096;

} // namespace

LastAliveStamp::LastAliveStamp(QString filePath)
    : path_(std::move(filePath))
{
}

std::optional<DateTime> LastAliveStamp::read() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    return DateTime::parse(document.object().value(kKey).toString());
}

bool LastAliveStamp::write(const DateTime& time)
{
    // An instant in UTC: a change of the time zone between two runs must not move it.
    const QString text =
        QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), Qt::UTC).toString(Qt::ISODateWithMs);
    const QByteArray content = QJsonDocument(QJsonObject{{kKey, text}}).toJson(QJsonDocument::Compact) + '\n';
    // {file}.tmp, like every other replacement here: the history's ignore list names *.tmp.
    const QString temporary = path_ + QStringLiteral(".tmp");
    QString reason;
    QFile file(temporary);
    bool written = false;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reason = file.errorString();
    } else if (file.write(content) != content.size()) {
        reason = file.errorString();
        file.close();
    } else {
        file.close();
        written = durable_files::replaceFile(temporary, path_, reason);
    }
    if (!written) {
        QFile::remove(temporary);
        if (!std::exchange(failureReported_, true)) {
            diagnostics::error(QStringLiteral("最終稼働時刻の記録に失敗しました (%1): %2").arg(path_, reason));
        }
        return false;
    }
    failureReported_ = false;
    return true;
}
