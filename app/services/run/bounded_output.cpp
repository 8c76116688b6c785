#include "services/run/bounded_output.h"

#include "utils/utf8_stream_decoder.h"

#include <algorithm>

namespace {

// Where the kept head ends: after the last line break near its end, else before an unfinished
// character.
qsizetype headCut(QByteArrayView head)
{
    const qsizetype searchFrom = std::max<qsizetype>(0, head.size() - BoundedOutput::kLineSearchBytes);
    const qsizetype lineBreak = head.lastIndexOf('\n');
    if (lineBreak >= searchFrom) {
        return lineBreak + 1;
    }
    return head.size() - Utf8StreamDecoder::incompleteTailLength(head);
}

// Where the kept tail begins: after the first line break near its start, else after the rest of
// a character that began in the part left out.
qsizetype tailStart(QByteArrayView tail)
{
    const qsizetype lineBreak = tail.first(std::min(tail.size(), BoundedOutput::kLineSearchBytes)).indexOf('\n');
    if (lineBreak >= 0) {
        return lineBreak + 1;
    }
    return Utf8StreamDecoder::continuationHeadLength(tail);
}

} // namespace

BoundedOutput::BoundedOutput(qsizetype headBytes, qsizetype tailBytes)
    : headLimit_(std::max<qsizetype>(0, headBytes))
    , tailLimit_(std::max<qsizetype>(0, tailBytes))
{
}

void BoundedOutput::append(QByteArrayView bytes)
{
    total_ += bytes.size();
    const qsizetype intoHead = std::min(bytes.size(), headLimit_ - head_.size());
    if (intoHead > 0) {
        head_.append(bytes.first(intoHead));
        bytes = bytes.sliced(intoHead);
    }
    if (bytes.isEmpty()) {
        return;
    }
    if (bytes.size() >= tailLimit_) {
        tail_ = bytes.last(tailLimit_).toByteArray();
        return;
    }
    tail_.append(bytes);
    // Trimming only once the tail has doubled keeps the copying to about one byte per byte read.
    if (tail_.size() > 2 * tailLimit_) {
        tail_.remove(0, tail_.size() - tailLimit_);
    }
}

QString BoundedOutput::text(const Decode& decode) const
{
    if (!isTruncated()) {
        // Head and tail together are the whole stream; decoded in one piece, a character that
        // straddles them stays whole.
        QByteArray whole = head_;
        whole.append(tail_);
        return decode(whole);
    }
    QByteArrayView head = head_;
    QByteArrayView tail = QByteArrayView(tail_).last(std::min(tail_.size(), tailLimit_));
    head = head.first(headCut(head));
    tail = tail.sliced(tailStart(tail));
    const qint64 omitted = total_ - head.size() - tail.size();

    QString text = decode(head);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    text += omissionMarker(omitted);
    text += QLatin1Char('\n');
    text += decode(tail);
    return text;
}

QString BoundedOutput::omissionMarker(qint64 omittedBytes)
{
    return QStringLiteral(u"…（出力が長すぎるため ") + QString::number(omittedBytes) +
           QStringLiteral(u" バイトを省略しました）…");
}
