// Any text either parses or raises one of the three parse errors; whatever parses stays inside
// each field's range, survives a round trip through its own value lists, and matches a time
// exactly when every present field holds that time's part.
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Field = CronExpression::Field;

// The order is part of the format: render writes the fields in this sequence, so seconds, when
// present, must come first and day of week last.
constexpr Field fields[] = {
    Field::second, Field::minute, Field::hour, Field::dayOfMonth, Field::month, Field::dayOfWeek};

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Advances the state by a fixed step and returns a scrambled copy of it, so one seed always yields
// the same sequence and a failing input fails again when replayed.
std::uint64_t splitmix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    }
    return hash;
}

// Bit v stands for value v: rangeMask(1, 7) is 0xFE, with bit 0 clear. max must stay below 64,
// since a wider shift is undefined.
std::uint64_t rangeMask(int min, int max)
{
    std::uint64_t mask = 0;
    for (int v = min; v <= max; ++v) {
        mask |= std::uint64_t{1} << v;
    }
    return mask;
}

// Spells each field out as its explicit values: minutes 0, 20 and 40 become "0,20,40".
QString render(const CronExpression& expression)
{
    QStringList parts;
    for (const Field field : fields) {
        // An expression without seconds must be written with five fields; a sixth would give the
        // text a seconds field.
        if (field == Field::second && !expression.hasSeconds()) {
            continue;
        }
        QStringList values;
        for (const int v : expression.values(field)) {
            values.append(QString::number(v));
        }
        // -1 lies outside every range: the field parses to the empty set again.
        parts.append(values.isEmpty() ? QStringLiteral("-1") : values.join(QLatin1Char(',')));
    }
    return parts.join(QLatin1Char(' '));
}

bool holds(const CronExpression& expression, Field field, int value)
{
    return expression.values(field).contains(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) {
        return 0;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CronExpression expression = CronExpression::parse(u"* * * * *");
    try {
        expression = CronExpression::parse(text);
    } catch (const AppException& e) {
        const QString& m = e.message();
        // Any other message aborts, so rewording a parse error in the parser means changing this
        // list too.
        check(m.startsWith(QLatin1String("Unable to parse: ")) ||
              m == QLatin1String("More than one `/` for intervals.") ||
              m.startsWith(QLatin1String("Invalid interval value: ")));
        return 0;
    }

    // The reverse is not required: a seconds field may be present and hold no values.
    check(expression.bits(Field::second) == 0 || expression.hasSeconds());
    // Masking with the complement keeps just the bits outside the range, so a stored second of 60
    // would leave bit 60 set and abort.
    check((expression.bits(Field::second) & ~rangeMask(0, 59)) == 0);
    check((expression.bits(Field::minute) & ~rangeMask(0, 59)) == 0);
    check((expression.bits(Field::hour) & ~rangeMask(0, 23)) == 0);
    check((expression.bits(Field::dayOfMonth) & ~rangeMask(1, 31)) == 0);
    check((expression.bits(Field::month) & ~rangeMask(1, 12)) == 0);
    check((expression.bits(Field::dayOfWeek) & ~rangeMask(1, 7)) == 0);
    // This parse runs outside the try block, so a rendered text that the parser rejects also ends
    // the run as a failure.
    check(CronExpression::parse(render(expression)) == expression);

    // Instants between 1970 and 2100, drawn from the input so each input probes its own set.
    std::uint64_t state = fnv1a(data, size);
    for (int i = 0; i < 16; ++i) {
        const auto microseconds = static_cast<qint64>(splitmix(state) % 4102444800000000ULL);
        const DateTime::LocalParts p = DateTime::fromMicrosecondsSinceEpoch(microseconds).localParts();
        // Day of month and day of week must both hold, unlike classic cron, where either may
        // suffice when both are restricted. Without a seconds field the second is ignored; a
        // present but empty field matches no time.
        const bool expected = (!expression.hasSeconds() || holds(expression, Field::second, p.second)) &&
                              holds(expression, Field::minute, p.minute) && holds(expression, Field::hour, p.hour) &&
                              holds(expression, Field::dayOfMonth, p.day) && holds(expression, Field::month, p.month) &&
                              holds(expression, Field::dayOfWeek, p.dayOfWeek);
        check(expression.matches(p) == expected);
    }
    return 0;
}
