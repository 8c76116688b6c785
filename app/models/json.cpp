/*
 * Turns JSON values into typed record fields and back. Records call the require and optional
 * readers, which look a key up through find, check the type of the value and convert it; a value
 * that fails a check ends in one of the throw helpers. The required readers reject a missing key,
 * while the optional ones read a missing or null value as none or as an empty container. The
 * writers go the other way, and parse and dump handle whole texts. The only state kept between
 * calls is the search position in find, one per thread.
 */
#include "models/json.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace json {
namespace {

QString keyText(const char* key)
{
    return QString::fromUtf8(key);
}

const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) {
        throw AppException(QStringLiteral("JSONオブジェクトが必要です。"));
    }
    // Records are read field by field in the order they are written, so the search starts after
    // the key found last in the same object: in a file of ours every field is found at the first
    // comparison instead of after a walk through the keys before it. (Keys are unique, so where
    // the search starts does not change what it finds.)
    thread_local const Json* lastObject = nullptr;
    // Both are only hints. The remembered address is compared but never dereferenced, so if
    // another object now sits there, the search merely starts at a less useful place and still
    // visits every field.
    thread_local std::size_t next = 0;
    const Json::object_t& fields = object.get_ref<const Json::object_t&>();
    const std::size_t count = fields.size();
    const std::size_t start = lastObject == &object && next < count ? next : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Wraps round the end: with 5 fields and a start at 3, the order is 3, 4, 0, 1, 2. After a
        // hit on the last field `next` equals the count, so the following search starts at 0
        // again.
        const std::size_t at = start + i < count ? start + i : start + i - count;
        const auto field = fields.begin() + static_cast<std::ptrdiff_t>(at);
        if (field->first == key) {
            lastObject = &object;
            next = at + 1;
            // Points into the object itself, so it is valid only while the object lives and gets
            // no new keys.
            return &field->second;
        }
    }
    return nullptr;
}

} // namespace

AppException parseFailure(const std::exception& error)
{
    return AppException(QStringLiteral("JSONの解析に失敗しました: ") + QString::fromUtf8(error.what()));
}

void throwMissing(const char* key)
{
    throw AppException(QStringLiteral("必須項目 \"%1\" が存在しません。").arg(keyText(key)));
}

void throwBadDateTime(const char* key, const QString& text)
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the quoted
    // text is not replaced in its turn.
    throw AppException(QStringLiteral("項目 \"%1\" の日時 \"%2\" を読み取れません。").arg(keyText(key), text));
}

void throwWrongType(const char* key)
{
    throw AppException(QStringLiteral("項目 \"%1\" の値の型が不正です。").arg(keyText(key)));
}

void throwUnknownName(const char* key, const QString& name)
{
    throw AppException(QStringLiteral("項目 \"%1\" の値 \"%2\" は定義されていません。").arg(keyText(key), name));
}

Json fromString(const QString& text)
{
    return Json(text.toStdString());
}

Json fromOptionalString(const std::optional<QString>& text)
{
    // None is written as null, which the optional readers take the same way as a missing key.
    return text ? fromString(*text) : Json(nullptr);
}

Json fromOptionalDateTime(const std::optional<DateTime>& value)
{
    return value ? fromString(value->toIsoString()) : Json(nullptr);
}

Json fromStringList(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& item : list) {
        array.push_back(fromString(item));
    }
    return array;
}

Json fromEnvMap(const EnvMap& map)
{
    Json object = Json::object();
    for (const auto& [key, value] : map) {
        object[key.toStdString()] = fromString(value);
    }
    return object;
}

// get_ref throws the JSON library's own type error for a value that is not a string, so the
// readers here test is_string() first. Passing the size keeps any NUL characters inside the text.
QString toQString(const Json& text)
{
    const auto& s = text.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json parse(const QByteArray& bytes)
{
    try {
        // Empty input is a parse error too, not a null value.
        return Json::parse(bytes.cbegin(), bytes.cend());
    } catch (const Json::exception& e) {
        throw parseFailure(e);
    }
}

QByteArray dump(const Json& value, int indent)
{
    const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Unlike the readers, this answers false for a value that is not an object instead of throwing.
bool has(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

QString requireString(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) {
        throwMissing(key);
    }
    // A null ends here as a wrong type, not as a missing field.
    if (!value->is_string()) {
        throwWrongType(key);
    }
    return toQString(*value);
}

std::optional<QString> optionalString(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throwWrongType(key);
    }
    return toQString(*value);
}

bool requireBool(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) {
        throwMissing(key);
    }
    if (!value->is_boolean()) {
        throwWrongType(key);
    }
    return value->get<bool>();
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throwWrongType(key);
    }
    return value->get<bool>();
}

qint64 requireInt(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value) {
        throwMissing(key);
    }
    // True for signed and unsigned integers alike; a number written as 5.0 is a float and is
    // rejected.
    if (!value->is_number_integer()) {
        throwWrongType(key);
    }
    // Without this test 9223372036854775808, one above the signed maximum, would turn negative in
    // the conversion below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        throwWrongType(key);
    }
    return value->get<qint64>();
}

std::optional<qint64> optionalInt(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    // Leaves the type and range checks to requireInt, which looks the key up again.
    return requireInt(object, key);
}

int narrowInt(qint64 value, const char* key)
{
    if (value < INT_MIN || value > INT_MAX) {
        throwWrongType(key);
    }
    return static_cast<int>(value);
}

DateTime requireDateTime(const Json& object, const char* key)
{
    const QString text = requireString(object, key);
    const std::optional<DateTime> parsed = DateTime::parse(text);
    if (!parsed) {
        throwBadDateTime(key, text);
    }
    return *parsed;
}

// Only a missing or null value gives none; a text that cannot be parsed as a date fails.
std::optional<DateTime> optionalDateTime(const Json& object, const char* key)
{
    const std::optional<QString> text = optionalString(object, key);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<DateTime> parsed = DateTime::parse(*text);
    if (!parsed) {
        throwBadDateTime(key, *text);
    }
    return parsed;
}

QStringList optionalStringList(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value || value->is_null()) {
        return {};
    }
    if (!value->is_array()) {
        throwWrongType(key);
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(value->size()));
    for (const Json& item : *value) {
        // One bad item fails the whole list, and the message names the key of the list, not the
        // position.
        if (!item.is_string()) {
            throwWrongType(key);
        }
        list.append(toQString(item));
    }
    return list;
}

EnvMap optionalStringMap(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value || value->is_null()) {
        return {};
    }
    if (!value->is_object()) {
        throwWrongType(key);
    }
    EnvMap map;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // As with lists, the message names the outer key, not the entry whose value is not text.
        if (!it.value().is_string()) {
            throwWrongType(key);
        }
        map.insert(QString::fromStdString(it.key()), toQString(it.value()));
    }
    return map;
}

} // namespace json
