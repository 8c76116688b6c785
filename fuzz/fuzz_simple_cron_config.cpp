// Any text either has no simple form or reads as a value that is rebuilt into an expression which
// reads back as the same value; when the scheduler accepts the text, it reads the rebuilt
// expression the same way, so reopening a task in the simple editor never changes when it runs.
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"
#include "utils/cron_readable_text.h"
#include "utils/simple_cron_config.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::optional<CronExpression> schedulerReading(const QString& expression)
{
    try {
        return CronExpression::parse(expression);
    } catch (const AppException&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) {
        return 0;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto config = SimpleCronConfig::tryParse(text);
    const QString readable = CronReadableText::toReadableCron(text);
    if (!config) {
        check(readable == (text.trimmed().isEmpty() ? QString() : text));
        return 0;
    }

    const QString rebuilt = config->toCronExpression();
    check(SimpleCronConfig::tryParse(rebuilt) == config);
    check(readable == config->toReadableString() && !readable.isEmpty());
    check(CronReadableText::toReadableCron(rebuilt) == readable);

    if (const auto before = schedulerReading(text)) {
        const auto after = schedulerReading(rebuilt);
        check(after.has_value() && *after == *before);
    }
    return 0;
}
