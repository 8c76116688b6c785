#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// The text type of the JSON reader that reads the data files as events. The reader appends every
// character of every text and key one at a time, and std::string's push_back, which the compiler
// leaves out of line in the reader's large scanning function, made up a third of all the work of
// reading a logs file. Here characters gather in a small buffer and go into the string in bulk.
//
// The reader uses only push_back, clear, data and size; a handler takes the finished text through
// flushed().
class ScanText : public std::string
{
public:
    using std::string::basic_string;

    // Inlined by force: left to itself, the compiler calls this out of line as well.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#elif defined(_MSC_VER)
    __forceinline
#endif
    void
    push_back(char c)
    {
        if (pending_ == kPendingSize) {
            flush();
        }
        pendingChars_[pending_++] = c;
    }
    void clear()
    {
        std::string::clear();
        pending_ = 0;
    }
    // Terminated like std::string's, as the reader's number conversions need.
    const char* data()
    {
        flush();
        return std::string::data();
    }
    size_type size() const
    {
        return std::string::size() + pending_;
    }

    std::string& flushed()
    {
        flush();
        return *this;
    }

private:
    static constexpr std::size_t kPendingSize = 64;

    void flush()
    {
        append(pendingChars_, pending_);
        pending_ = 0;
    }

    std::size_t pending_ = 0;
    char pendingChars_[kPendingSize];
};

// A JSON value type used only to name the reader's types: its texts are ScanText. Its errors are
// the same type, with the same messages, as those of Json.
using ScanJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, ScanText>;
