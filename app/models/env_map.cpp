/*
 * Keeps the entries in one list and finds keys by scanning it, so lookups take time in proportion
 * to the size; insert keeps the keys unique, which the other methods rely on to stop at the first
 * match.
 */
#include "models/env_map.h"

EnvMap::EnvMap(std::initializer_list<Entry> entries)
{
    // Going through insert lets a repeated key keep its first place with its last value: A=1, B=2,
    // A=3 becomes A=3, B=2.
    for (const auto& [key, value] : entries) {
        insert(key, value);
    }
}

void EnvMap::insert(const QString& key, const QString& value)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

bool EnvMap::remove(const QString& key)
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            entries_.removeAt(i);
            return true;
        }
    }
    return false;
}

std::optional<QString> EnvMap::value(const QString& key) const
{
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::nullopt;
}

QList<QString> EnvMap::keys() const
{
    QList<QString> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.append(entry.first);
    }
    return result;
}

bool EnvMap::sameEntries(const EnvMap& other) const
{
    // Keys are unique on both sides, so equal sizes and every entry found in `other` make the two
    // the same set.
    if (size() != other.size()) {
        return false;
    }
    for (const auto& [key, value] : entries_) {
        // A missing key reads as none, which differs even from an empty value.
        if (other.value(key) != value) {
            return false;
        }
    }
    return true;
}
