#pragma once

#include "models/execution_log.h"
#include "models/json.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

// The content of the data directory's files: checks, decoding into records and the compact text
// that is written. Pure functions of bytes and records, safe on any thread. Every failure throws
// AppException with the message of the first problem found.
namespace storage_format {

// The checks the settings file passes before its record is built. (Those of the files of lists are
// made element by element as the text is read: see storage_element_reader.h and
// storage_log_reader.h.)
void validateSettings(const Json& root);

// Decode, check and build the records of a whole file.
QList<Task> parseTasks(const QByteArray& bytes);
Settings parseSettings(const QByteArray& bytes);
QList<SshProfile> parseSshProfiles(const QByteArray& bytes);
QList<ExecutionLog> parseLogs(const QByteArray& bytes);

// {"version":1,"{key}":[...]} around already encoded elements: the same bytes a compact dump of
// the whole object gives, without building it.
QByteArray envelope(const char* key, const QList<QByteArray>& elements);

// Writes the logs file's text piece by piece to `output`: "[", the encoded logs separated by ",",
// and "]" from finish().
class LogArrayWriter
{
public:
    using Output = std::function<void(QByteArrayView)>;

    explicit LogArrayWriter(Output output);

    void add(QByteArrayView encodedLog);
    void add(const ExecutionLog& log) { add(json::dump(log.toJson())); }
    void finish();
    qint64 count() const { return count_; }

private:
    Output output_;
    qint64 count_ = 0;
};

// The whole logs file in memory: `first` (an encoded log, or nothing) followed by `logs`.
QByteArray encodeLogs(const QList<ExecutionLog>& logs, const QByteArray& first = {});

} // namespace storage_format
