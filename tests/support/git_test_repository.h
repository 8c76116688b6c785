#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers for tests of the task-history repository, which run the real git.
namespace git_test {

// Keeps git away from the machine's and the user's configuration: HOME and XDG_CONFIG_HOME point
// at `home` (an empty folder), the system-wide file is not read and no identity comes from the
// environment. Call in initTestCase().
void isolateConfiguration(const QString& home);

// Whether git is on the search path; when it is not, the caller skips (or fails under CI).
bool available();

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs git in `directory` and waits for it. Commits made this way carry a test identity.
Result run(const QString& directory, const QStringList& arguments);
// The trimmed standard output of run().
QString output(const QString& directory, const QStringList& arguments);
// The number of commits reachable from HEAD (0 when there are none).
int commitCount(const QString& directory);
// The subject of HEAD.
QString headSubject(const QString& directory);

void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

} // namespace git_test
