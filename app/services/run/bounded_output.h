#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// The captured bytes of one output stream of a child. A command may print without end, so only
// the beginning and the end are kept: whatever lies between is counted and, in the text, replaced
// by one marker line that says how much was left out.
class BoundedOutput
{
public:
    static constexpr qsizetype kDefaultHeadBytes = 1024 * 1024;
    static constexpr qsizetype kDefaultTailBytes = 1024 * 1024;

    // Decodes one complete byte sequence.
    using Decode = std::function<QString(QByteArrayView)>;

    explicit BoundedOutput(qsizetype headBytes = kDefaultHeadBytes, qsizetype tailBytes = kDefaultTailBytes);

    void append(QByteArrayView bytes);

    qint64 totalBytes() const { return total_; }
    bool isTruncated() const { return total_ > headLimit_ + tailLimit_; }

    // Everything, when it fitted; otherwise the head, the marker line and the tail. The cuts fall
    // just after a line break when there is one close by, so the marker stands between whole
    // lines, and never inside a UTF-8 character.
    QString text(const Decode& decode) const;

    // "…（出力が長すぎるため {n} バイトを省略しました）…"
    static QString omissionMarker(qint64 omittedBytes);

    // How far from a cut a line break is looked for.
    static constexpr qsizetype kLineSearchBytes = 4096;

private:
    qsizetype headLimit_;
    qsizetype tailLimit_;
    QByteArray head_;
    QByteArray tail_; // the latest bytes; grows to twice the limit before it is trimmed
    qint64 total_ = 0;
};
