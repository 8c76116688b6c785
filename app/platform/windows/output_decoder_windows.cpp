#include "platform/output_decoder.h"
#include "utils/utf8_or_fallback_decoder.h"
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

// Output that is not UTF-8, read in the console code page. With UTF-8 as the console code page
// there is nothing else to try: bad bytes become replacement characters.
class CodePageDecoder final : public Utf8OrFallbackDecoder::Fallback
{
public:
    explicit CodePageDecoder(UINT codePage)
        : codePage_(codePage)
    {
    }

    QString decode(QByteArrayView bytes) override
    {
        if (codePage_ == CP_UTF8) {
            return utf8_.decode(bytes);
        }
        QByteArray input = carry_;
        input.append(bytes);
        const qsizetype keep = pendingLeadBytes(codePage_, input);
        carry_ = input.last(keep);
        return fromCodePage(codePage_, QByteArrayView(input).first(input.size() - keep));
    }

    QString finish() override
    {
        if (codePage_ == CP_UTF8) {
            return utf8_.finish();
        }
        const QString rest = carry_.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
        carry_.clear();
        return rest;
    }

private:
    UINT codePage_;
    Utf8StreamDecoder utf8_;
    QByteArray carry_; // a lead byte of a double-byte code page waiting for its trail byte
};

} // namespace

// git, node and Python in UTF-8 mode write UTF-8 whatever the console's code page: output is
// read as UTF-8 while it is valid UTF-8, and in the console code page from the first byte on
// that is not.
struct OutputDecoder::State
{
    Utf8OrFallbackDecoder decoder{std::make_unique<CodePageDecoder>(consoleCodePage())};
};

OutputDecoder::OutputDecoder()
    : state_(std::make_unique<State>())
{
}

OutputDecoder::~OutputDecoder() = default;

QString OutputDecoder::decode(QByteArrayView bytes)
{
    return state_->decoder.decode(bytes);
}

QString OutputDecoder::finish()
{
    return state_->decoder.finish();
}

QString OutputDecoder::decodeAll(QByteArrayView bytes)
{
    OutputDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    return text;
}
