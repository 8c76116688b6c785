/*
 * Gives a cron expression its display text, using the simple form's sentence where parsing
 * succeeds.
 */
#include "utils/cron_readable_text.h"

#include "utils/simple_cron_config.h"

QString CronReadableText::toReadableCron(const QString& expression)
{
    if (expression.trimmed().isEmpty()) {
        return QString();
    }
    const auto config = SimpleCronConfig::tryParse(expression);
    return config ? config->toReadableString() : expression;
}
