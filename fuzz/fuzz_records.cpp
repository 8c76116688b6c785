// Stored files come from disk, from older versions and from other machines through the task
// history's git remote: whatever they hold, reading a record either succeeds or fails with an
// AppException, and what reads writes back to a text that reads to the same record.

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/task_dependency.h"
#include "services/storage/encryption_service.h"
#include "utils/app_exception.h"
#include "utils/log_exporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& first, const QByteArray& second)
{
    std::fprintf(stderr, "%s\n first: %s\nsecond: %s\n", what, first.constData(), second.constData());
    std::abort();
}

// The stored form of the settings carries fresh ciphertext on every write: compare the plain values.
Json comparable(const Settings& settings)
{
    Json json = settings.toJson();
    json["globalLineNotifyToken"] = json::fromOptionalString(settings.globalLineNotifyToken());
    json["geminiApiKey"] = json::fromOptionalString(settings.geminiApiKey());
    json["openaiApiKey"] = json::fromOptionalString(settings.openaiApiKey());
    json["claudeApiKey"] = json::fromOptionalString(settings.claudeApiKey());
    return json;
}

Json comparable(const Task& task)
{
    return task.toJson();
}
Json comparable(const TaskDependency& dependency)
{
    return dependency.toJson();
}
Json comparable(const SshProfile& profile)
{
    return profile.toJson();
}
Json comparable(const ExecutionLog& log)
{
    return log.toJson();
}

void exercise(const ExecutionLog& log)
{
    static const Task task = [] {
        Task::Fields f;
        f.name = QStringLiteral("fuzz, \"task\"");
        return Task(f);
    }();
    const QList<ExecutionLog> logs{log};
    (void)LogExporter::toCsv(logs, task);
    (void)LogExporter::toJson(logs);
}

template <typename Record> void exercise(const Record&)
{
}

template <typename Record> void roundTrip(const Json& input)
{
    try {
        const Record record = Record::fromJson(input);
        exercise(record);
        const QByteArray written = json::dump(record.toJson());
        const Record again = Record::fromJson(json::parse(written));
        const QByteArray first = json::dump(comparable(record));
        const QByteArray second = json::dump(comparable(again));
        if (first != second) {
            fail("record changed on a write/read round trip", first, second);
        }
    } catch (const AppException&) {
        // Rejected input: the expected outcome for most of it.
    } catch (const Json::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never create a key file in the real configuration folder.
    if (!qEnvironmentVariableIsSet("TIKKARO_SECRET_KEY")) {
        qputenv("TIKKARO_SECRET_KEY", "0123456789abcdef0123456789ABCDEF");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    try {
        const Json input = json::parse(bytes);
        roundTrip<Task>(input);
        roundTrip<TaskDependency>(input);
        roundTrip<Settings>(input);
        roundTrip<SshProfile>(input);
        roundTrip<ExecutionLog>(input);
    } catch (const AppException&) {
    } catch (const Json::exception&) {
    }

    const QString text = QString::fromUtf8(bytes);
    (void)EncryptionService::decrypt(text);
    if (EncryptionService::decrypt(EncryptionService::encrypt(text)) != text) {
        fail("secret did not survive encryption", text.toUtf8(), EncryptionService::decrypt(text).toUtf8());
    }
    return 0;
}
