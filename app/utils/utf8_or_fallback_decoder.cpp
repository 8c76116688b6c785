/*
 * Decodes a stream as UTF-8 until the first invalid byte and then switches to the fallback for
 * good. Each piece is joined to the bytes held in carry_ and split by utf8Prefix() into whole
 * characters and a rest, which either waits in carry_ or goes to the fallback. Once the switch is
 * made carry_ stays empty, so later pieces pass straight through. finish() belongs after the last
 * piece.
 */
#include "utils/utf8_or_fallback_decoder.h"

namespace {

// What a lead byte announces: the length of its character and the range its second byte must
// lie in (the later bytes are always 80..BF). Narrower second-byte ranges rule out overlong forms
// (E0, F0), UTF-16 surrogates (ED) and code points beyond U+10FFFF (F4). Length 0: no lead byte.
struct Lead
{
    int length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

Lead leadOf(unsigned char byte)
{
    // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2.
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    // E0 and ED have returned above with their narrower ranges; testing this range first would let
    // overlong forms and surrogates through.
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {};
}

} // namespace

Utf8OrFallbackDecoder::Utf8OrFallbackDecoder(std::unique_ptr<Fallback> fallback)
    : fallback_(std::move(fallback))
{
}

// For 41 E3 81 the result is {1, true}, since E3 still lacks its third byte; for 41 E3 41 it is
// {1, false}, since 41 cannot follow E3.
Utf8OrFallbackDecoder::Utf8Prefix Utf8OrFallbackDecoder::utf8Prefix(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        if (lead.length == 0) {
            return {i, false};
        }
        for (int k = 1; k < lead.length; ++k) {
            // Reached only when the bytes present have all passed, so a character that is already
            // wrong is reported as invalid, not as unfinished.
            if (i + k == size) {
                return {i, true};
            }
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char low = k == 1 ? lead.secondLow : 0x80;
            const unsigned char high = k == 1 ? lead.secondHigh : 0xBF;
            if (next < low || next > high) {
                return {i, false};
            }
        }
        i += lead.length;
    }
    return {size, false};
}

QString Utf8OrFallbackDecoder::decode(QByteArrayView bytes)
{
    if (usesFallback_) {
        return fallback_->decode(bytes);
    }
    // Declared outside the block because input may be a view into it until the end of the call.
    QByteArray pending;
    QByteArrayView input = bytes;
    if (!carry_.isEmpty()) {
        pending = carry_;
        pending.append(bytes);
        input = pending;
    }
    const Utf8Prefix prefix = utf8Prefix(input);
    QString text = QString::fromUtf8(input.first(prefix.validLength));
    const QByteArrayView rest = input.sliced(prefix.validLength);
    if (prefix.restIsUnfinished) {
        carry_ = rest.toByteArray();
        return text;
    }
    carry_.clear();
    // The rest starts at the first byte of the offending character, even if that byte came with an
    // earlier piece, so the fallback misses nothing.
    if (!rest.isEmpty()) {
        usesFallback_ = true;
        text += fallback_->decode(rest);
    }
    return text;
}

QString Utf8OrFallbackDecoder::finish()
{
    // The stream was UTF-8 to its end: the fallback was never fed and has nothing to flush.
    if (!usesFallback_ && carry_.isEmpty()) {
        return {};
    }
    usesFallback_ = true;
    QString text;
    if (!carry_.isEmpty()) {
        text = fallback_->decode(carry_);
        carry_.clear();
    }
    return text + fallback_->finish();
}
