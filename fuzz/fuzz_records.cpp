// Stored files come from disk, from older versions and from other machines through the task
// history's git remote: whatever they hold, reading a record either succeeds or fails with an
// AppException, and what reads writes back to a text that reads to the same record.

#include "models/execution_log.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/task_dependency.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/settings_secrets.h"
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

const SecretCipher& cipher()
{
    static const SecretCipher instance(QByteArrayLiteral("0123456789abcdef0123456789ABCDEF"));
    return instance;
}

QByteArray withUnreadable(const Settings& settings)
{
    QByteArray text = json::dump(settings.toJson());
    for (auto it = settings.unreadableSecrets().cbegin(); it != settings.unreadableSecrets().cend(); ++it) {
        text.append('\n').append(it.key().toUtf8()).append('=').append(it.value().toUtf8());
    }
    return text;
}

// What the storage does with the secrets of the settings: opened, sealed and opened again, they
// are what they were (plain values, and values kept aside as they were stored).
void exercise(const Settings& stored)
{
    const Settings opened = settings_secrets::decrypt(stored, cipher());
    const Json sealed = settings_secrets::encrypt(opened, cipher()).toJson();
    const Settings again = settings_secrets::decrypt(Settings::fromJson(sealed), cipher());
    if (withUnreadable(opened) != withUnreadable(again)) {
        fail("settings secrets changed on a seal/open round trip", withUnreadable(opened), withUnreadable(again));
    }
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
        const QByteArray again = json::dump(Record::fromJson(json::parse(written)).toJson());
        if (written != again) {
            fail("record changed on a write/read round trip", written, again);
        }
    } catch (const AppException&) {
        // Rejected input: the expected outcome for most of it.
    } catch (const Json::exception&) {
    }
}

} // namespace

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
    (void)cipher().decrypt(text);
    if (cipher().decrypt(cipher().encrypt(text)) != text) {
        fail("secret did not survive encryption", text.toUtf8(), cipher().decrypt(text).toUtf8());
    }
    return 0;
}
