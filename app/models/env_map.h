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

    friend bool operator==(const EnvMap&, const EnvMap&) = default;

private:
    QList<Entry> entries_;
};
