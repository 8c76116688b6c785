/*
 * Decodes UTF-8 piece by piece: an unfinished character at the end of a piece is held in carry_
 * and put before the next one. Invalid bytes are not held back, and finish() releases what still
 * waits at the end.
 */
#include "utils/utf8_stream_decoder.h"

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the sequence a lead byte announces; 1 for anything that cannot lead one (the
// decoder turns those into U+FFFD).
qsizetype announcedLength(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0xC2 && b <= 0xDF) {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    return 1;
}

} // namespace

qsizetype Utf8StreamDecoder::incompleteTailLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    // Walks back to the last byte that is not a continuation. For a tail of E3 81, E3 is found at
    // 2 and announces 3, so 2 bytes are kept; for E3 81 82 it is 3 against 3, so none.
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const char byte = bytes[size - back];
        if (!isContinuation(byte)) {
            return announcedLength(byte) > back ? back : 0;
        }
    }
    return 0;
}

qsizetype Utf8StreamDecoder::continuationHeadLength(QByteArrayView bytes)
{
    qsizetype count = 0;
    while (count < 3 && count < bytes.size() && isContinuation(bytes[count])) {
        ++count;
    }
    return count;
}

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    QByteArray pending;
    QByteArrayView input = bytes;
    if (!carry_.isEmpty()) {
        pending = carry_;
        pending.append(bytes);
        input = pending;
    }
    const qsizetype keep = incompleteTailLength(input);
    QString text = QString::fromUtf8(input.first(input.size() - keep));
    // A copy, since the view's bytes may belong to the caller or to pending.
    carry_ = input.last(keep).toByteArray();
    return text;
}

QString Utf8StreamDecoder::finish()
{
    const QString rest = QString::fromUtf8(carry_);
    carry_.clear();
    return rest;
}
