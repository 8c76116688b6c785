#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// Decodes a child's output that arrives in pieces: as UTF-8 for as long as the stream is valid
// UTF-8, and from the first byte that is not, the rest of the stream through a fallback decoder
// (on Windows the console code page). Many programs write UTF-8 whatever the console says (git,
// node, Python in UTF-8 mode), while others write the code page; a code-page text is practically
// never valid UTF-8 for long, so the first invalid byte tells them apart. A character split
// between two pieces is not invalid: its first bytes wait for the rest.
class Utf8OrFallbackDecoder
{
public:
    // Decodes the bytes of a stream that turned out not to be UTF-8, keeping its own state between
    // pieces. Never fails: what does not decode becomes replacement characters.
    class Fallback
    {
    public:
        virtual ~Fallback() = default;
        virtual QString decode(QByteArrayView bytes) = 0;
        // The end of the stream: whatever an unfinished last character leaves.
        virtual QString finish() = 0;
    };

    explicit Utf8OrFallbackDecoder(std::unique_ptr<Fallback> fallback);

    QString decode(QByteArrayView bytes);
    // The end of the stream. A stream that ends inside a UTF-8 character was not UTF-8 after all:
    // those last bytes go to the fallback.
    QString finish();

    // Whether the stream has left UTF-8 (for good).
    bool usesFallback() const { return usesFallback_; }

    // How `bytes` begin: the length of the longest start made of whole, well-formed UTF-8
    // characters (no overlong forms, no surrogates, nothing beyond U+10FFFF), and whether all that
    // follows it is the unfinished start of one such character.
    struct Utf8Prefix
    {
        qsizetype validLength = 0;
        bool restIsUnfinished = false;
    };
    static Utf8Prefix utf8Prefix(QByteArrayView bytes);

private:
    std::unique_ptr<Fallback> fallback_;
    QByteArray carry_; // the first bytes of a UTF-8 character waiting for the rest
    bool usesFallback_ = false;
};
