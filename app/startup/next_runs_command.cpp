#include "startup/next_runs_command.h"

#include "models/date_time.h"
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <optional>

namespace {

constexpr int kDefaultCount = 10;
// Enough for any real look ahead; a mistyped count of billions would otherwise print for hours.
constexpr int kMaxCount = 100000;

int fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 2;
}

// "2025-03-01T09:30:00" as local wall-clock time; none when the text has another form or names no
// valid date and time. A local time the clocks skip is refused too: no moment has it.
std::optional<DateTime> localTimeOf(const QString& text, QString& problem)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)$)"));
    const QRegularExpressionMatch m = form.match(text);
    const auto part = [&m](int group) {
        return m.capturedView(group).toInt();
    };
    if (!m.hasMatch() || !QDate(part(1), part(2), part(3)).isValid() || part(4) > 23 || part(5) > 59 || part(6) > 59) {
        problem = QStringLiteral("tikkaro: --from needs a local time as YYYY-MM-DDTHH:MM:SS, not \"%1\"").arg(text);
        return std::nullopt;
    }
    const std::optional<DateTime> time =
        DateTime::firstPassOfLocal(part(1), part(2), part(3), part(4), part(5), part(6));
    if (!time) {
        problem = QStringLiteral("tikkaro: --from %1 does not exist in local time (the clocks skip it)").arg(text);
    }
    return time;
}

// "2025-03-01T09:30:00"
QString formatted(const DateTime& time)
{
    return time.toIsoString().left(19);
}

} // namespace

namespace next_runs_command {

bool isRequested(const QList<QByteArray>& arguments)
{
    return arguments.contains(QByteArrayLiteral("--next-runs"));
}

int run(const QList<QByteArray>& arguments)
{
    std::optional<QString> expressionText;
    std::optional<QString> countText;
    std::optional<QString> fromText;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        std::optional<QString>* target = nullptr;
        if (argument == "--next-runs") {
            target = &expressionText;
        } else if (argument == "--count") {
            target = &countText;
        } else if (argument == "--from") {
            target = &fromText;
        } else {
            return fail(QStringLiteral("tikkaro: unknown option %1 with --next-runs (see --help)")
                            .arg(QString::fromUtf8(argument)));
        }
        if (target->has_value()) {
            return fail(QStringLiteral("tikkaro: %1 given twice").arg(QString::fromUtf8(argument)));
        }
        if (i + 1 >= arguments.size()) {
            return fail(QStringLiteral("tikkaro: %1 needs a value").arg(QString::fromUtf8(argument)));
        }
        *target = QString::fromUtf8(arguments[++i]);
    }

    if (!expressionText) {
        return fail(QStringLiteral("tikkaro: --next-runs needs an expression"));
    }
    int count = kDefaultCount;
    if (countText) {
        bool ok = false;
        count = countText->toInt(&ok);
        if (!ok || count < 1 || count > kMaxCount) {
            return fail(QStringLiteral("tikkaro: --count needs a whole number from 1 to %1, not \"%2\"")
                            .arg(kMaxCount)
                            .arg(*countText));
        }
    }
    DateTime after = DateTime::now();
    if (fromText) {
        QString problem;
        const std::optional<DateTime> from = localTimeOf(*fromText, problem);
        if (!from) {
            return fail(problem);
        }
        after = *from;
    }

    std::optional<CronExpression> expression;
    try {
        expression = CronExpression::parse(*expressionText);
    } catch (const AppException& e) {
        // The parser's own words, as the edit screen shows them.
        return fail(e.message());
    }

    // Each search covers a whole calendar cycle, so an empty answer means "never"; an expression
    // that fires only a few times a cycle (29 February on a Monday) goes on from its last time.
    QList<DateTime> runs;
    while (runs.size() < count) {
        const QList<DateTime> found =
            expression->nextRuns(runs.isEmpty() ? after : runs.last(), count - static_cast<int>(runs.size()));
        if (found.isEmpty()) {
            break;
        }
        runs.append(found);
    }
    if (runs.isEmpty()) {
        std::fprintf(stderr, "tikkaro: the expression never fires\n");
        return 0;
    }
    QByteArray output;
    for (const DateTime& time : runs) {
        output += formatted(time).toLatin1();
        output += '\n';
    }
    std::fwrite(output.constData(), 1, static_cast<std::size_t>(output.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace next_runs_command
