/*
 * Formats the fields of a log as display text through free functions that keep no state. The
 * larger texts are put together from the smaller ones: subtitle() uses preview() and exitCode() or
 * hands over to runningSubtitle(), and shortStart() puts the date in front of clockTime().
 */
#include "views/logs/log_texts.h"

namespace {

constexpr qsizetype kPreviewLength = 50;

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace log_texts {

QString preview(QStringView output)
{
    // Trimming the whole text first matters only where the first line feed is followed by
    // nothing but white space ("done \n"): then the line ends where the trimmed text ends.
    qsizetype begin = 0;
    qsizetype end = output.size();
    while (begin < end && output[begin].isSpace()) {
        ++begin;
    }
    while (end > begin && output[end - 1].isSpace()) {
        --end;
    }
    // Still a view on the caller's text; only the final piece of at most 50 units is copied.
    QStringView line = output.sliced(begin, end - begin);
    const qsizetype feed = line.indexOf(QLatin1Char('\n'));
    if (feed >= 0) {
        line.truncate(feed);
    }
    // Cutting "done\r\nmore" at the line feed leaves "done\r", so the carriage return goes in a
    // second step.
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line.left(kPreviewLength).toString();
}

QString subtitle(const ExecutionLog& log, const QString& command)
{
    if (log.status() == ExecutionStatus::running) {
        return runningSubtitle(command);
    }
    // The dots are added in every case, even after a short or empty preview.
    return QStringLiteral("終了コード: ") + exitCode(log.exitCode()) + QStringLiteral(" | 出力: ") +
           preview(log.stdoutText()) + QStringLiteral("...");
}

QString runningSubtitle(const QString& command)
{
    return QStringLiteral("コマンド実行中: ") + command;
}

QString duration(qint64 milliseconds)
{
    // Integer arithmetic: a binary fraction would turn 1234 ms into 1.2339999 seconds.
    const bool negative = milliseconds < 0;
    // Negating in unsigned arithmetic also works for the smallest qint64, which has no positive
    // counterpart.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(milliseconds) : static_cast<quint64>(milliseconds);
    QString fraction = QStringLiteral("%1").arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
    // Stops at one digit, so 2000 ms goes from "000" to "0" and reads "2.0秒"; 50 ms goes from
    // "050" to "05".
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 1000) + QLatin1Char('.') +
           fraction + QStringLiteral("秒");
}

QString shortStart(const DateTime& time)
{
    const DateTime::LocalParts p = time.localParts();
    return twoDigits(p.month) + QLatin1Char('-') + twoDigits(p.day) + QLatin1Char(' ') + clockTime(time);
}

QString fullStart(const DateTime& time)
{
    return time.toDisplayString();
}

QString clockTime(const DateTime& time)
{
    const DateTime::LocalParts p = time.localParts();
    return twoDigits(p.hour) + QLatin1Char(':') + twoDigits(p.minute) + QLatin1Char(':') + twoDigits(p.second);
}

QString statusLabel(ExecutionStatus status)
{
    return enumName(status).toUpper();
}

QString exitCode(const std::optional<qint64>& code)
{
    return code ? QString::number(*code) : QStringLiteral("N/A");
}

} // namespace log_texts
