#pragma once

#include <QList>
#include <QStringView>

#include <cstdint>
#include <optional>

// How a cron expression is cut into pieces, the same for the scheduler's parser and the
// form-based editor, so the editor never offers a simple form for a text the scheduler reads
// differently.
namespace cron_fields {

// The fields of `expression`: split at every run of white space, none empty, in order.
QList<QStringView> fields(QStringView expression);

// The elements of one field: split at every ",", empty pieces kept ("1,,3" has three, the middle
// one empty), so that a stray comma is an error and not silently dropped.
QList<QStringView> elements(QStringView field);

// An optional sign followed by ASCII digits ("09" is 9), when it fits in 64 bits; none for
// anything else (white space, other digits, an empty text).
std::optional<std::int64_t> integer(QStringView text);

} // namespace cron_fields
