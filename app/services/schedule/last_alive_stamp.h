#pragma once

#include "models/date_time.h"

#include <QString>

#include <optional>

// The last moment the program was known to be running, kept in a small file of its own in the data
// directory, so that the next start can tell what fell due while it was not running. The file is
// not part of the task history (the repository's own exclude file names it).
//
// It is written often (about once a minute and at exit), so it is replaced in one step but not
// forced onto the disk: after a power cut it may be missing or empty, which reads as "unknown".
class LastAliveStamp
{
public:
    explicit LastAliveStamp(QString filePath);

    static QString fileName() { return QStringLiteral("last_alive.json"); }
    const QString& filePath() const { return path_; }

    // None when there is no file or it holds no readable time.
    std::optional<DateTime> read() const;
    // Replaces the file with `time`. A failure is written as a diagnostic line (once until the next
    // success) and answered false.
    bool write(const DateTime& time);

private:
    QString path_;
    bool failureReported_ = false;
};
