#pragma once

#include "models/execution_log.h"
#include "models/json.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Records and file helpers for tests of the data directory.
namespace storage_samples {

// A task with every field set (dependencies, variables, tags, SSH target).
Task task(const QString& id, const QString& name = QStringLiteral("Backup"));
// A finished log of `taskId`, started `minute` minutes into 2025-03-01 09:00, with `output` as stdout.
ExecutionLog
log(const QString& id, const QString& taskId, int minute = 0, const QString& output = QStringLiteral("ok"));
SshProfile profile(const QString& id, const QString& name = QStringLiteral("web"));
// Settings that differ from the defaults, secrets included.
Settings settings();

// The compact text of a JSON value, as the service writes it.
QByteArray encode(const Json& value);
// {"version":1,"tasks":[...]} / {"version":1,"profiles":[...]} / [...]
QByteArray tasksFile(const QList<Task>& tasks);
QByteArray profilesFile(const QList<SshProfile>& profiles);
QByteArray logsFile(const QList<ExecutionLog>& logs);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// Every entry of a folder (hidden ones too), sorted.
QStringList entries(const QString& folder);

} // namespace storage_samples
