#pragma once

#include "models/json.h"

#include <QString>

// One commit in the history of a task's file, as the history dialog lists it.
class GitHistoryItem
{
public:
    GitHistoryItem() = default;
    GitHistoryItem(QString hash, QString author, QString date, QString message)
        : hash_(std::move(hash))
        , author_(std::move(author))
        , date_(std::move(date))
        , message_(std::move(message))
    {
    }

    // The full commit hash.
    const QString& hash() const { return hash_; }
    // The author's name.
    const QString& author() const { return author_; }
    // The author date as git writes it with --date=iso, e.g. "2025-03-01 09:15:00 +0900".
    const QString& date() const { return date_; }
    // The commit subject.
    const QString& message() const { return message_; }

    static GitHistoryItem fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const GitHistoryItem&, const GitHistoryItem&) = default;

private:
    QString hash_;
    QString author_;
    QString date_;
    QString message_;
};
