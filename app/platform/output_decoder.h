#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// Turns the bytes a child writes into text, in the encoding console programs use on this
// platform: UTF-8 on POSIX; on Windows the console code page, which is UTF-8 only when the user
// has chosen so. Never fails: bytes that do not decode become replacement characters. Keeps state
// between pieces, so a character split across two reads decodes whole.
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
