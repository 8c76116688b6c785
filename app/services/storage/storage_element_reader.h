#pragma once

#include "models/json.h"

#include <QByteArray>

#include <functional>

// Reads the array held by one key of a root object element by element: each element is built as a
// small document of its own and handed over as soon as it ends, so a large file never becomes one
// document tree (building it, and freeing it again, cost more than reading the records). Safe on
// any thread.
namespace storage_format {

struct ElementsFound
{
    bool rootIsObject = false;
    bool hasArray = false; // the root's last value for the key is an array
};

// Hands every element of the array at `key` to `element`, in order. A JSON object keeps the last
// value of a key: should the key come again, `restart` is called before its value is read. Fails
// with the JSON reader's message (as json::parse) when the text is not JSON at all, wherever the
// error is.
ElementsFound readElements(const QByteArray& text,
                           const char* key,
                           const std::function<void(Json&&)>& element,
                           const std::function<void()>& restart);

} // namespace storage_format
