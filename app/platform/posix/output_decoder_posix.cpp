/*
 * Decodes command output as one UTF-8 stream: State keeps the decoder between decode() calls,
 * finish() ends the stream, and decodeAll() does both on a temporary instance.
 */
#include "platform/output_decoder.h"
#include "utils/utf8_stream_decoder.h"

struct OutputDecoder::State
{
    Utf8StreamDecoder utf8;
};

OutputDecoder::OutputDecoder()
    : state_(std::make_unique<State>())
{
}

OutputDecoder::~OutputDecoder() = default;

QString OutputDecoder::decode(QByteArrayView bytes)
{
    return state_->utf8.decode(bytes);
}

QString OutputDecoder::finish()
{
    return state_->utf8.finish();
}

QString OutputDecoder::decodeAll(QByteArrayView bytes)
{
    OutputDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    return text;
}
