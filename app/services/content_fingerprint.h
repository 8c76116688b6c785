#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

// Size and hash of a file's content, built piece by piece as the content streams past. Two equal
// contents give equal fingerprints however they were cut into pieces: the hash is taken over fixed
// 1 MiB blocks. Used to recognise a file we wrote ourselves and that nobody has changed since; it
// guards against accidents, not against someone forging content.
class ContentFingerprint
{
public:
    struct Value
    {
        qint64 size = -1;
        std::size_t hash = 0;
        friend bool operator==(const Value&, const Value&) = default;
    };

    void add(QByteArrayView data);
    Value result() const;

    static Value of(QByteArrayView data);

private:
    static constexpr qsizetype kBlockSize = qsizetype(1) << 20;

    void mix(QByteArrayView block);

    QByteArray pending_;
    qint64 size_ = 0;
    std::size_t hash_ = 0;
};
