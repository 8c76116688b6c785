#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A text-to-text map that keeps its keys in insertion order, as the JSON objects it is read from
// and written to do (environment variables are shown and stored in the order the user gave them).
class EnvMap
{
public:
    using Entry = std::pair<QString, QString>;

    EnvMap() = default;
    EnvMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, or appends a new key.
    void insert(const QString& key, const QString& value);
    bool remove(const QString& key);
    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }

    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    QList<QString> keys() const;

    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

    // The same names with the same values, in the same order: records compare this way, since the
    // order is part of what is stored and shown.
    friend bool operator==(const EnvMap&, const EnvMap&) = default;
    // The same names with the same values, in any order: whether the variables a command gets
    // differ, which is what change descriptions and edit checks ask.
    bool sameEntries(const EnvMap& other) const;

private:
    QList<Entry> entries_;
};
