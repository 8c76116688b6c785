#pragma once

#include <QString>

// The short Japanese text that task cards, recipe cards and the recipe detail dialog show for a
// cron expression. The cron input field's toReadableCron is this function.
class CronReadableText
{
public:
    // "" for an expression that is empty or only white space; the sentence of SimpleCronConfig when
    // the expression has a simple form ("0 9 * * 1,3,5" gives "毎週(月,水,金) 09:00"); otherwise the
    // expression itself, untrimmed, so that whatever the user typed is shown as typed.
    static QString toReadableCron(const QString& expression);
};
