#include "services/storage/storage_log_reader.h"

#include "models/json.h"
#include "services/storage/storage_scan_text.h"
#include "utils/app_exception.h"

#include <QDir>

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

namespace storage_format {
namespace {

constexpr qint64 kBlockSize = qint64(1) << 20;

// The source's text, a block at a time. It notes the text's first and last byte on the way, and
// can say how far the reader has got: see follow().
class BlockSource
{
public:
    explicit BlockSource(QIODevice& device)
        : device_(device)
        , block_(kBlockSize, Qt::Uninitialized)
    {
    }
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // The next block, empty at the end of the text (or at a read error).
    QByteArrayView load()
    {
        blockOffset_ += length_;
        if (length_ > 0) {
            previousLast_ = block_.at(length_ - 1);
        }
        qint64 length = device_.read(block_.data(), kBlockSize);
        if (length < 0) {
            readError_ = device_.errorString();
            length = 0;
        }
        length_ = length;
        const QByteArrayView block(block_.constData(), length);
        if (length > 0) {
            if (!started_) {
                first_ = block.front();
                started_ = true;
            }
            last_ = block.back();
        }
        return block;
    }

    const std::optional<QString>& readError() const { return readError_; }
    bool bracketed() const { return first_ == '[' && last_ == ']'; }

    // The place in the current block of the iterator the JSON reader walks. The reader keeps its
    // own copy of the iterator, out of our reach, and asking the source for every character
    // costs a fifth of the reading: instead each iterator that walks this source says where it
    // keeps its place, the last one made being the reader's own.
    void follow(const char* const* next) { next_ = next; }
    void stopFollowing() { next_ = nullptr; }

    // The offset in the text of the next byte the reader takes, -1 when no iterator is followed.
    qint64 position() const { return next_ ? blockOffset_ + (*next_ - block_.constData()) : -1; }
    // The byte the reader took last, 0 when there is none (or no iterator is followed).
    char lastTaken() const
    {
        if (!next_) {
            return 0;
        }
        if (*next_ > block_.constData()) {
            return *(*next_ - 1);
        }
        return blockOffset_ > 0 ? previousLast_ : 0;
    }

private:
    QIODevice& device_;
    QByteArray block_;
    qint64 length_ = 0;      // of the current block
    qint64 blockOffset_ = 0; // where the current block begins in the text
    char previousLast_ = 0;  // the last byte of the block before
    const char* const* next_ = nullptr;
    bool started_ = false;
    char first_ = 0;
    char last_ = 0;
    std::optional<QString> readError_;
};

// What the JSON reader walks, one character at a time: only the end matters to it, which is where
// the source ran out. The iterator carries its place in the block itself, so a step costs about
// what it costs on a text held whole (a fifth less than asking the source every time). Every copy
// made of it tells the source where it keeps its place (see BlockSource::follow).
class BlockIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    BlockIterator() = default; // the end
    explicit BlockIterator(BlockSource* source)
        : source_(source)
    {
        take(source_->load());
        announce();
    }
    BlockIterator(const BlockIterator& other)
        : next_(other.next_)
        , end_(other.end_)
        , source_(other.source_)
    {
        announce();
    }
    BlockIterator& operator=(const BlockIterator& other)
    {
        next_ = other.next_;
        end_ = other.end_;
        source_ = other.source_;
        announce();
        return *this;
    }
    ~BlockIterator() = default;

    char operator*() const { return *next_; }
    BlockIterator& operator++()
    {
        if (++next_ == end_) {
            take(source_->load());
        }
        return *this;
    }
    friend bool operator==(const BlockIterator& a, const BlockIterator& b) { return a.atEnd() == b.atEnd(); }

private:
    bool atEnd() const { return next_ == end_; }
    void take(QByteArrayView block)
    {
        next_ = block.data();
        end_ = next_ + block.size();
    }
    void announce()
    {
        if (source_) {
            source_->follow(&next_);
        }
    }

    const char* next_ = nullptr;
    const char* end_ = nullptr;
    BlockSource* source_ = nullptr;
};

// The keys of a log object, in the order the record is built; the required ones are checked in
// the order of kRequired.
enum Key
{
    kId,
    kTaskId,
    kStartedAt,
    kFinishedAt,
    kExitCode,
    kStdout,
    kStderr,
    kStatus,
    kKeyCount
};
constexpr std::array<const char*, kKeyCount> kKeyNames{
    "id", "taskId", "startedAt", "finishedAt", "exitCode", "stdout", "stderr", "status"};
constexpr std::array<Key, 6> kRequired{kId, kTaskId, kStartedAt, kStdout, kStderr, kStatus};

// One key's value as the reader met it. Containers are only noted: no field of a log holds one.
struct Field
{
    enum class Kind
    {
        absent,
        null,
        boolean,
        integer,
        unsignedInteger,
        fraction,
        text,
        object,
        array
    };

    Kind kind = Kind::absent;
    std::string text; // kept between logs: its buffer is reused
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
};

// Builds the records as the elements of the root array end, with the checks and messages of
// ExecutionLog::fromJson (the required keys were checked before).
class LogsHandler
{
public:
    using Kind = Field::Kind;

    LogsHandler(const PlacedLogSink& sink, const BlockSource& source)
        : sink_(sink)
        , source_(source)
    {
    }

    // The reader's callbacks.
    bool null() { return scalar(Kind::null); }
    bool boolean(bool) { return scalar(Kind::boolean); }
    bool number_integer(std::int64_t value)
    {
        if (Field* field = scalarField(Kind::integer)) {
            field->integer = value;
        }
        return true;
    }
    bool number_unsigned(std::uint64_t value)
    {
        if (Field* field = scalarField(Kind::unsignedInteger)) {
            field->unsignedInteger = value;
        }
        return true;
    }
    // (The reader's code for binary formats, never used here, passes other texts.)
    template <typename Text> bool number_float(double, const Text&) { return scalar(Kind::fraction); }
    bool string(ScanText& value)
    {
        if (Field* field = scalarField(Kind::text)) {
            // The reader clears its buffer before the next text: swapping keeps both buffers.
            field->text.swap(value.flushed());
        }
        return true;
    }
    bool binary(ScanJson::binary_t&) { return scalar(Kind::object); } // JSON text has none
    bool start_object(std::size_t)
    {
        if (depth_ == 0) {
            rootIsArray_ = false;
        } else if (depth_ == 1 && rootIsArray_) {
            ++elements_;
            inElement_ = true;
            key_ = -1;
            elementStart_ = placeOf('{');
            for (Field& field : fields_) {
                field.kind = Kind::absent;
            }
        } else if (Field* field = currentField()) {
            field->kind = Kind::object;
        }
        ++depth_;
        return true;
    }
    bool key(ScanText& text)
    {
        if (depth_ == 2 && inElement_) {
            const std::string& name = text.flushed();
            key_ = -1;
            for (int k = 0; k < kKeyCount; ++k) {
                if (name == kKeyNames[static_cast<std::size_t>(k)]) {
                    key_ = k;
                    break;
                }
            }
        }
        return true;
    }
    bool end_object()
    {
        --depth_;
        if (depth_ == 1 && inElement_) {
            inElement_ = false;
            const qint64 end = placeOf('}');
            span_ =
                elementStart_ >= 0 && end >= 0 ? ElementSpan{elementStart_, end + 1 - elementStart_} : ElementSpan{};
            finishElement();
        }
        return true;
    }
    bool start_array(std::size_t)
    {
        if (depth_ == 0) {
            rootIsArray_ = true;
        } else if (depth_ == 1 && rootIsArray_) {
            ++elements_;
            notAnObject();
        } else if (Field* field = currentField()) {
            field->kind = Kind::array;
        }
        ++depth_;
        return true;
    }
    bool end_array()
    {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const ScanJson::exception& error)
    {
        syntaxError_ = json::parseFailure(error);
        return false;
    }

    // The failure the text as a whole ends in, first kind first.
    std::optional<AppException> failure() const
    {
        if (syntaxError_) {
            return syntaxError_;
        }
        if (!rootIsArray_) {
            return AppException(QStringLiteral("ファイルの内容がJSON配列ではありません。"));
        }
        if (invalidElement_) {
            return AppException(*invalidElement_);
        }
        return badRecord_;
    }

    qint64 elements() const { return elements_; }

private:
    // The offset of `taken`, the byte the reader has just taken; -1, from here on, once the source
    // cannot say or the byte is another (the places are then not to be trusted at all).
    qint64 placeOf(char taken)
    {
        if (!placesLost_ && source_.lastTaken() == taken) {
            return source_.position() - 1;
        }
        placesLost_ = true;
        return -1;
    }

    // The field the value at hand belongs to, if it belongs to one.
    Field* currentField()
    {
        return depth_ == 2 && inElement_ && key_ >= 0 ? &fields_[static_cast<std::size_t>(key_)] : nullptr;
    }

    Field* scalarField(Kind kind)
    {
        if (depth_ == 0) {
            rootIsArray_ = false;
        } else if (depth_ == 1 && rootIsArray_) {
            ++elements_;
            notAnObject();
        } else if (Field* field = currentField()) {
            field->kind = kind;
            return field;
        }
        return nullptr;
    }

    bool scalar(Kind kind)
    {
        scalarField(kind);
        return true;
    }

    void notAnObject()
    {
        if (!invalidElement_) {
            invalidElement_ = QStringLiteral("ログデータが正しいJSONオブジェクトではありません。");
        }
    }

    void finishElement()
    {
        if (invalidElement_) {
            return;
        }
        for (const Key key : kRequired) {
            if (fields_[key].kind == Kind::absent) {
                invalidElement_ = QStringLiteral("ログ項目に必須フィールド \"%1\" が不足しています。")
                                      .arg(QString::fromLatin1(kKeyNames[key]));
                return;
            }
        }
        if (badRecord_) {
            return;
        }
        std::optional<ExecutionLog> log;
        try {
            log = build();
        } catch (const AppException& e) {
            badRecord_ = e;
            return;
        }
        sink_(std::move(*log), placesLost_ ? ElementSpan{} : span_);
    }

    ExecutionLog build() const
    {
        ExecutionLog::Fields f;
        f.id = requireText(kId);
        f.taskId = requireText(kTaskId);
        f.startedAt = requireDateTime(kStartedAt);
        f.finishedAt = optionalDateTime(kFinishedAt);
        f.exitCode = optionalInteger(kExitCode);
        f.stdoutText = requireText(kStdout);
        f.stderrText = requireText(kStderr);
        f.status = requireStatus();
        return ExecutionLog(std::move(f));
    }

    const std::string& requireTextBytes(Key key) const
    {
        const Field& field = fields_[key];
        if (field.kind == Kind::absent) {
            json::throwMissing(kKeyNames[key]);
        }
        if (field.kind != Kind::text) {
            json::throwWrongType(kKeyNames[key]);
        }
        return field.text;
    }

    QString requireText(Key key) const
    {
        const std::string& bytes = requireTextBytes(key);
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    DateTime dateTime(Key key, const std::string& bytes) const
    {
        const std::optional<DateTime> parsed =
            DateTime::parseUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (!parsed) {
            json::throwBadDateTime(kKeyNames[key],
                                   QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        return *parsed;
    }

    DateTime requireDateTime(Key key) const { return dateTime(key, requireTextBytes(key)); }

    std::optional<DateTime> optionalDateTime(Key key) const
    {
        const Kind kind = fields_[key].kind;
        if (kind == Kind::absent || kind == Kind::null) {
            return std::nullopt;
        }
        return dateTime(key, requireTextBytes(key));
    }

    std::optional<qint64> optionalInteger(Key key) const
    {
        const Field& field = fields_[key];
        switch (field.kind) {
        case Kind::absent:
        case Kind::null:
            return std::nullopt;
        case Kind::integer:
            return field.integer;
        case Kind::unsignedInteger:
            if (field.unsignedInteger <= std::uint64_t(INT64_MAX)) {
                return static_cast<qint64>(field.unsignedInteger);
            }
            break;
        default:
            break;
        }
        json::throwWrongType(kKeyNames[key]);
    }

    ExecutionStatus requireStatus() const
    {
        const std::string& name = requireTextBytes(kStatus);
        for (const auto& [value, valueName] : EnumInfo<ExecutionStatus>::values) {
            if (name == valueName) {
                return value;
            }
        }
        json::throwUnknownName(kKeyNames[kStatus], QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }

    const PlacedLogSink& sink_;
    const BlockSource& source_;
    std::array<Field, kKeyCount> fields_;
    qint64 depth_ = 0; // containers open around the value at hand
    bool rootIsArray_ = false;
    bool inElement_ = false; // inside an object element of the root array
    int key_ = -1;           // the element's key at hand, -1 for one a log does not have
    qint64 elements_ = 0;
    std::optional<AppException> syntaxError_;
    std::optional<QString> invalidElement_;
    std::optional<AppException> badRecord_;
    qint64 elementStart_ = -1;
    ElementSpan span_;
    bool placesLost_ = false;
};

} // namespace

LogsText readLogs(QIODevice& source, const QString& name, const LogSink& sink)
{
    const PlacedLogSink unplaced = [&sink](ExecutionLog&& log, const ElementSpan&) {
        sink(std::move(log));
    };
    return readLogs(source, name, unplaced);
}

LogsText readLogs(QIODevice& source, const QString& name, const PlacedLogSink& sink)
{
    BlockSource blocks(source);
    LogsHandler handler(sink, blocks);
    ScanJson::sax_parse(BlockIterator(&blocks), BlockIterator(), &handler);
    blocks.stopFollowing(); // the reader's iterator is gone
    if (blocks.readError()) {
        throw AppException(QStringLiteral("ファイル %1 を読み込めません: %2")
                               .arg(QDir::toNativeSeparators(name), *blocks.readError()));
    }
    if (const std::optional<AppException> failure = handler.failure()) {
        throw *failure;
    }
    LogsText text;
    text.empty = handler.elements() == 0;
    text.bracketed = blocks.bracketed();
    return text;
}

} // namespace storage_format
