/*
 * Cuts a cron expression into fields, a field into elements, and reads an element as a number. The
 * pieces are views into the caller's text, which must outlive them.
 */
#include "utils/cron_fields.h"

#include <limits>

namespace cron_fields {

QList<QStringView> fields(QStringView expression)
{
    QList<QStringView> result;
    qsizetype i = 0;
    while (i < expression.size()) {
        while (i < expression.size() && expression[i].isSpace()) {
            ++i;
        }
        const qsizetype start = i;
        while (i < expression.size() && !expression[i].isSpace()) {
            ++i;
        }
        // Trailing white space leaves an empty stretch at the end, which must not become a field.
        if (i > start) {
            result.append(expression.mid(start, i - start));
        }
    }
    return result;
}

QList<QStringView> elements(QStringView field)
{
    return field.split(u',');
}

std::optional<std::int64_t> integer(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Accumulate towards the negative side: its magnitude reaches one further.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // Division truncates towards zero, so this is the exact bound: after 922337203685477580 a
        // digit 8 is accepted and 9 refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

} // namespace cron_fields
