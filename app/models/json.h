#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/env_map.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <optional>

// JSON values keep their keys in the order they were written: each record writes its keys in one
// fixed order, so the same record always gives the same text, and a task file in the history
// repository changes only where a value did.
using Json = nlohmann::ordered_json;

// Reading and writing record fields. Every reader fails with an AppException naming the key when
// the value is missing (where required), of the wrong type, or not readable.
namespace json {

Json fromString(const QString& text);
Json fromOptionalString(const std::optional<QString>& text);
Json fromOptionalDateTime(const std::optional<DateTime>& value);
Json fromStringList(const QStringList& list);
Json fromEnvMap(const EnvMap& map);
QString toQString(const Json& text); // the value must be a JSON string

// Parses UTF-8 JSON text; failures become an AppException.
Json parse(const QByteArray& bytes);
// Compact UTF-8 text; invalid UTF-8 inside strings is replaced rather than failing.
QByteArray dump(const Json& value, int indent = -1);

bool has(const Json& object, const char* key); // present, null included

QString requireString(const Json& object, const char* key);
std::optional<QString> optionalString(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
qint64 requireInt(const Json& object, const char* key);
std::optional<qint64> optionalInt(const Json& object, const char* key);
// The value as an int; fails like a wrong type when it does not fit.
int narrowInt(qint64 value, const char* key);
DateTime requireDateTime(const Json& object, const char* key);
std::optional<DateTime> optionalDateTime(const Json& object, const char* key);
QStringList optionalStringList(const Json& object, const char* key);
EnvMap optionalStringMap(const Json& object, const char* key);

// The failure of a text that is not JSON, with the JSON reader's description of what is wrong.
AppException parseFailure(const std::exception& error);

[[noreturn]] void throwMissing(const char* key);
[[noreturn]] void throwWrongType(const char* key);
[[noreturn]] void throwUnknownName(const char* key, const QString& name);
[[noreturn]] void throwBadDateTime(const char* key, const QString& text);

template <typename E> std::optional<E> optionalEnum(const Json& object, const char* key)
{
    const std::optional<QString> name = optionalString(object, key);
    if (!name) {
        return std::nullopt;
    }
    const std::optional<E> value = enumFromName<E>(*name);
    if (!value) {
        throwUnknownName(key, *name);
    }
    return value;
}

// For fields that were free text before they had an enumeration, and whose readers always gave
// every text a meaning: `whenAbsent` for a missing or null value, `whenUnknown` for a text that
// names no value. A value that is not text still fails.
template <typename E> E enumOr(const Json& object, const char* key, E whenAbsent, E whenUnknown)
{
    const std::optional<QString> name = optionalString(object, key);
    if (!name) {
        return whenAbsent;
    }
    return enumFromName<E>(*name).value_or(whenUnknown);
}

template <typename E> E requireEnum(const Json& object, const char* key)
{
    const QString name = requireString(object, key);
    const std::optional<E> value = enumFromName<E>(name);
    if (!value) {
        throwUnknownName(key, name);
    }
    return *value;
}

} // namespace json
