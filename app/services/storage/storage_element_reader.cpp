#include "services/storage/storage_element_reader.h"

#include "utils/app_exception.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace storage_format {
namespace {

class ElementsHandler
{
public:
    ElementsHandler(const char* key, const std::function<void(Json&&)>& element, const std::function<void()>& restart)
        : key_(key)
        , element_(element)
        , restart_(restart)
    {
    }

    // The reader's callbacks.
    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(std::int64_t v) { return value(v); }
    bool number_unsigned(std::uint64_t v) { return value(v); }
    bool number_float(double v, const std::string&) { return value(v); }
    bool string(std::string& v) { return value(std::move(v)); }
    bool binary(Json::binary_t&) { return true; } // JSON text has none
    bool start_object(std::size_t)
    {
        if (depth_ == 0) {
            found_.rootIsObject = true;
        } else if (building()) {
            stack_.push_back(open(Json(Json::value_t::object)));
        }
        ++depth_;
        return true;
    }
    bool key(std::string& name)
    {
        if (!stack_.empty()) {
            slot_ = place(name);
        } else if (depth_ == 1 && found_.rootIsObject) {
            atKey_ = name == key_;
            if (atKey_) {
                found_.hasArray = false;
                restart_();
            }
        }
        return true;
    }
    bool end_object()
    {
        --depth_;
        if (!stack_.empty()) {
            close();
        }
        return true;
    }
    bool start_array(std::size_t)
    {
        if (depth_ == 1 && atKey_ && stack_.empty()) {
            inArray_ = true;
            found_.hasArray = true;
        } else if (building()) {
            stack_.push_back(open(Json(Json::value_t::array)));
        }
        ++depth_;
        return true;
    }
    bool end_array()
    {
        --depth_;
        if (!stack_.empty()) {
            close();
        } else if (depth_ == 1) {
            inArray_ = false;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& error)
    {
        syntaxError_ = json::parseFailure(error);
        return false;
    }

    const ElementsFound& found() const { return found_; }
    const std::optional<AppException>& syntaxError() const { return syntaxError_; }

private:
    // Inside the array, where elements and their contents are.
    bool building() const { return inArray_ && depth_ >= 2; }

    template <typename V> bool value(V&& v)
    {
        if (stack_.empty()) {
            if (building()) {
                element_(Json(std::forward<V>(v)));
            }
            return true;
        }
        Json& container = *stack_.back();
        if (container.is_array()) {
            container.emplace_back(std::forward<V>(v));
        } else {
            *slot_ = Json(std::forward<V>(v));
        }
        return true;
    }

    // The place of the value of key `name` in the innermost open object: as a document tree keeps
    // it, a repeated key holds the last value, at the first one's place. Looking for an earlier
    // key costs a walk through the object's keys, which added up to a quarter of reading a tasks
    // file: a small filter of the keys seen so far tells when a key is surely new.
    Json* place(std::string& name)
    {
        Json::object_t& object = stack_.back()->get_ref<Json::object_t&>();
        KeyFilter& seen = filters_.back();
        const std::size_t size = name.size();
        const std::size_t hash =
            size == 0 ? 0
                      : (size * 131 + static_cast<unsigned char>(name[0]) * 31 +
                         static_cast<unsigned char>(name[size / 2]) * 7 + static_cast<unsigned char>(name[size - 1])) %
                            256;
        std::uint64_t& word = seen[hash / 64];
        const std::uint64_t bit = std::uint64_t(1) << (hash % 64);
        if ((word & bit) != 0) {
            return &object[name];
        }
        word |= bit;
        object.emplace_back(std::move(name), nullptr);
        return &object.back().second;
    }

    // Places a new container and returns it. Pointers to open containers stay valid: nothing is
    // added next to a container while it is open.
    Json* open(Json container)
    {
        filters_.push_back(KeyFilter{});
        if (stack_.empty()) {
            current_ = std::move(container);
            if (current_.is_object()) {
                current_.get_ref<Json::object_t&>().reserve(32); // a record's fields
            }
            return &current_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::move(container));
            return &parent.back();
        }
        *slot_ = std::move(container);
        return slot_;
    }

    void close()
    {
        stack_.pop_back();
        filters_.pop_back();
        if (stack_.empty()) {
            element_(std::move(current_));
            current_ = Json();
        }
    }

    std::string key_;
    const std::function<void(Json&&)>& element_;
    const std::function<void()>& restart_;
    ElementsFound found_;
    qint64 depth_ = 0;   // containers open around the value at hand
    bool atKey_ = false; // the root's value at hand is the one of `key_`
    bool inArray_ = false;
    using KeyFilter = std::array<std::uint64_t, 4>;

    Json current_;                   // the element being built
    std::vector<Json*> stack_;       // its open containers
    std::vector<KeyFilter> filters_; // the keys seen in each of them
    Json* slot_ = nullptr;           // the place of the next value in the innermost open object
    std::optional<AppException> syntaxError_;
};

} // namespace

ElementsFound readElements(const QByteArray& text,
                           const char* key,
                           const std::function<void(Json&&)>& element,
                           const std::function<void()>& restart)
{
    ElementsHandler handler(key, element, restart);
    Json::sax_parse(text.cbegin(), text.cend(), &handler);
    if (handler.syntaxError()) {
        throw *handler.syntaxError();
    }
    return handler.found();
}

} // namespace storage_format
