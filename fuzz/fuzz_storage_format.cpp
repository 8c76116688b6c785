// The data files come from disk, where anything can happen to them: whatever their content, reading
// them ends in records or in an AppException, and what is read writes back to text that reads the
// same.

#include "services/storage_format.h"
#include "utils/app_exception.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

[[noreturn]] void mismatch()
{
    std::abort();
}

void roundTripTasks(const QByteArray& content)
{
    const QList<Task> tasks = storage_format::parseTasks(content);
    QList<QByteArray> encoded;
    for (const Task& task : tasks) {
        encoded.append(json::dump(task.toJson()));
    }
    const QByteArray written = storage_format::envelope("tasks", encoded);
    QList<QByteArray> again;
    for (const Task& task : storage_format::parseTasks(written)) {
        again.append(json::dump(task.toJson()));
    }
    if (storage_format::envelope("tasks", again) != written) {
        mismatch();
    }
}

void roundTripProfiles(const QByteArray& content)
{
    QList<QByteArray> encoded;
    for (const SshProfile& profile : storage_format::parseSshProfiles(content)) {
        encoded.append(json::dump(profile.toJson()));
    }
    const QByteArray written = storage_format::envelope("profiles", encoded);
    QList<QByteArray> again;
    for (const SshProfile& profile : storage_format::parseSshProfiles(written)) {
        again.append(json::dump(profile.toJson()));
    }
    if (storage_format::envelope("profiles", again) != written) {
        mismatch();
    }
}

void roundTripLogs(const QByteArray& content)
{
    const QByteArray written = storage_format::encodeLogs(storage_format::parseLogs(content));
    if (storage_format::encodeLogs(storage_format::parseLogs(written)) != written) {
        mismatch();
    }
}

void roundTripSettings(const QByteArray& content)
{
    // Secrets are written with a fresh IV each time, so compare what is read back instead.
    const Settings settings = storage_format::parseSettings(content);
    const Settings again = storage_format::parseSettings(json::dump(settings.toJson()));
    if (again.geminiApiKey() != settings.geminiApiKey() || again.theme() != settings.theme() ||
        again.defaultTimeout() != settings.defaultTimeout() ||
        again.customExecutionPaths() != settings.customExecutionPaths()) {
        mismatch();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the file, the rest is its content.
    const QByteArray content(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    try {
        switch (data[0] % 4) {
        case 0:
            roundTripTasks(content);
            break;
        case 1:
            roundTripSettings(content);
            break;
        case 2:
            roundTripProfiles(content);
            break;
        default:
            roundTripLogs(content);
            break;
        }
    } catch (const AppException&) {
        // A clear error is the expected outcome for a damaged file.
    }
    return 0;
}
