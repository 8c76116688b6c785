#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Decodes UTF-8 that arrives in pieces, such as a child's output read from a pipe. A character
// split between two pieces decodes whole; bytes that are not UTF-8 become U+FFFD instead of
// failing, so odd output never costs the rest of the text.
class Utf8StreamDecoder
{
public:
    QString decode(QByteArrayView bytes);
    // An unfinished character left at the very end, as U+FFFD.
    QString finish();
    // One complete byte sequence, with a fresh decoder.
    static QString decodeAll(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

    // How many bytes at the end of `bytes` begin a character that is not complete yet (0 to 3).
    static qsizetype incompleteTailLength(QByteArrayView bytes);
    // How many bytes at the start of `bytes` continue a character that began before (0 to 3).
    static qsizetype continuationHeadLength(QByteArrayView bytes);

private:
    QByteArray carry_;
};
