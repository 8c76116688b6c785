#include "platform/output_decoder.h"
#include "utils/utf8_stream_decoder.h"

#include <QByteArray>

#include <windows.h>

namespace {

// The code page console programs write in. The program itself has no console, so its own output
// code page is 0; the console the child gets starts with the OEM code page (932 on a Japanese
// system, 65001 when the user has turned on UTF-8 for the whole system).
UINT consoleCodePage()
{
    const UINT own = GetConsoleOutputCP();
    return own != 0 ? own : GetOEMCP();
}

// How many bytes at the end of `bytes` are a lead byte still waiting for its trail byte. Trail
// bytes can look like lead bytes, so the text is walked from the start.
qsizetype pendingLeadBytes(UINT codePage, QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[i]))) {
            if (i + 1 == bytes.size()) {
                return 1;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return 0;
}

QString fromCodePage(UINT codePage, QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return {};
    }
    // Without MB_ERR_INVALID_CHARS, bytes that do not decode become the code page's default
    // character instead of failing the whole piece.
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) {
        return QString(bytes.size(), QChar::ReplacementCharacter);
    }
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(
        codePage, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(text.data()), length);
    return text;
}

} // namespace

struct OutputDecoder::State
{
    UINT codePage = consoleCodePage();
    Utf8StreamDecoder utf8;
    QByteArray carry; // a lead byte of a double-byte code page waiting for its trail byte
};

OutputDecoder::OutputDecoder()
    : state_(std::make_unique<State>())
{
}

OutputDecoder::~OutputDecoder() = default;

QString OutputDecoder::decode(QByteArrayView bytes)
{
    State& s = *state_;
    if (s.codePage == CP_UTF8) {
        return s.utf8.decode(bytes);
    }
    QByteArray input = s.carry;
    input.append(bytes);
    const qsizetype keep = pendingLeadBytes(s.codePage, input);
    s.carry = input.last(keep);
    return fromCodePage(s.codePage, QByteArrayView(input).first(input.size() - keep));
}

QString OutputDecoder::finish()
{
    State& s = *state_;
    if (s.codePage == CP_UTF8) {
        return s.utf8.finish();
    }
    const QString rest = s.carry.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
    s.carry.clear();
    return rest;
}

QString OutputDecoder::decodeAll(QByteArrayView bytes)
{
    OutputDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    return text;
}
