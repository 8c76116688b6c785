#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// Turns the bytes a child writes into text: UTF-8 on POSIX. On Windows, UTF-8 too while the
// output is valid UTF-8 (git, node and Python in UTF-8 mode write it whatever the console says),
// and the console code page from the first byte on that is not (Utf8OrFallbackDecoder). Never
// fails: bytes that do not decode become replacement characters. Keeps state between pieces, so a
// character split across two reads decodes whole.
class OutputDecoder
{
public:
    OutputDecoder();
    ~OutputDecoder();
    OutputDecoder(const OutputDecoder&) = delete;
    OutputDecoder& operator=(const OutputDecoder&) = delete;

    QString decode(QByteArrayView bytes);
    // Whatever an unfinished character at the very end leaves, as a replacement character.
    QString finish();

    // One complete byte sequence, with a fresh decoder.
    static QString decodeAll(QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};
