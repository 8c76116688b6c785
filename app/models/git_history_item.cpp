/*
 * Reads and writes a commit as four required strings. The date stays unparsed text, so what was
 * read is written back as it was; empty strings are accepted too.
 */
#include "models/git_history_item.h"

GitHistoryItem GitHistoryItem::fromJson(const Json& json)
{
    return GitHistoryItem(json::requireString(json, "hash"),
                          json::requireString(json, "author"),
                          json::requireString(json, "date"),
                          json::requireString(json, "message"));
}

Json GitHistoryItem::toJson() const
{
    Json json = Json::object();
    json["hash"] = json::fromString(hash_);
    json["author"] = json::fromString(author_);
    json["date"] = json::fromString(date_);
    json["message"] = json::fromString(message_);
    return json;
}
