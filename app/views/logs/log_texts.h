#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/execution_log.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

// How the log screens write a log: its output's first line, its run time, its times and its
// status. The list and the detail dialog share them, so a log reads the same in both.
namespace log_texts {

// The status colours of the log screens (fixed, the same in both themes).
inline constexpr QRgb kSuccessColor = 0xFF6EE7B7;
inline constexpr QRgb kFailureColor = 0xFFF87171;
inline constexpr QRgb kRunningColor = 0xFF60A5FA;
// The output area's background and the standard error's text.
inline constexpr QRgb kOutputBackground = 0xFF0E0E10;

// The output's first line as a list row shows it: the whole text trimmed at both ends, then up to
// the first line feed, without the carriage return of a Windows line end, cut to 50 UTF-16 code
// units. Reads only the start and the end of the text, however long the output.
QString preview(QStringView output);

// The subtitle of a list row: "終了コード: {code} | 出力: {preview}..." for an ended run,
// "コマンド実行中: {command}" for a running one.
QString subtitle(const ExecutionLog& log, const QString& command);
QString runningSubtitle(const QString& command);

// "{seconds}秒": whole milliseconds as seconds in the shortest decimal form that keeps a
// fractional part (2000 → "2.0秒", 1234 → "1.234秒", 50 → "0.05秒", -1500 → "-1.5秒").
QString duration(qint64 milliseconds);

// Local start times: "03-07 09:05:00", "2025-03-07 09:05:00", "09:05:00".
QString shortStart(const DateTime& time);
QString fullStart(const DateTime& time);
QString clockTime(const DateTime& time);

// The status name in capitals: SUCCESS, FAILED, TIMEOUT, RUNNING, SKIPPED.
QString statusLabel(ExecutionStatus status);
// The exit code in decimal, "N/A" without one.
QString exitCode(const std::optional<qint64>& code);

} // namespace log_texts
