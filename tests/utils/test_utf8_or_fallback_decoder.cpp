/*
 * Checks a decoder that reads a byte stream as UTF-8 until something breaks the encoding's rules,
 * and from there on gives the bytes to a fallback decoder for good. The tests supply a fallback
 * that records what it receives, feed the stream in pieces, finish it, and compare the text, the
 * recorded bytes and the flag telling whether the switch took place. The function that finds the
 * valid start of a byte sequence is also tested directly at the borders of the encoding.
 */
#include "utils/utf8_or_fallback_decoder.h"

#include <QTest>

namespace {

// A stand-in for a code page: every byte is the Latin-1 character of that value, so the text
// shows exactly which bytes reached the fallback, and in what order.
class Latin1Fallback final : public Utf8OrFallbackDecoder::Fallback
{
public:
    // Only a reference is kept, so the caller's array must outlive this object. It lets the test
    // read the bytes after the decoder has taken ownership of the fallback.
    explicit Latin1Fallback(QByteArray& received)
        : received_(received)
    {
    }
    QString decode(QByteArrayView bytes) override
    {
        // Appends, so that bytes arriving over several calls add up in order.
        received_.append(bytes);
        return QString::fromLatin1(bytes);
    }
    // The marker shows in the text that the fallback was finished, and that this came after its
    // last bytes.
    QString finish() override { return QStringLiteral("<end>"); }

private:
    QByteArray& received_;
};

struct Decoded
{
    QString text;
    QByteArray fallbackBytes;
    bool usesFallback = false;
};

// Runs one whole stream: each piece in order, then finish(). The result is declared before the
// decoder, so the array the fallback writes to is still there when the decoder is destroyed.
Decoded decodePieces(const QByteArrayList& pieces)
{
    Decoded result;
    Utf8OrFallbackDecoder decoder(std::make_unique<Latin1Fallback>(result.fallbackBytes));
    for (const QByteArray& piece : pieces) {
        result.text += decoder.decode(piece);
    }
    result.text += decoder.finish();
    // Read only after finish(), because the end of the stream can itself cause the switch, as in
    // the row "stream ending inside a character".
    result.usesFallback = decoder.usesFallback();
    return result;
}

} // namespace

class TestUtf8OrFallbackDecoder : public QObject
{
    Q_OBJECT

private slots:
    // The text is 15 bytes long, so the loops try 136 ways to cut it into three pieces, empty
    // pieces included. A character cut in two or three must wait for its remaining bytes and not
    // trigger the fallback.
    void validUtf8SplitAnywhereStaysUtf8()
    {
        // One-, two-, three- and four-byte characters.
        const QString text = QStringLiteral(u"aé日本😀z\n");
        const QByteArray bytes = text.toUtf8();
        for (qsizetype first = 0; first <= bytes.size(); ++first) {
            for (qsizetype second = first; second <= bytes.size(); ++second) {
                const Decoded decoded =
                    decodePieces({bytes.first(first), bytes.sliced(first, second - first), bytes.sliced(second)});
                // Also shows that an unused fallback is not finished, since "<end>" would
                // otherwise follow the text.
                QCOMPARE(decoded.text, text);
                QVERIFY(!decoded.usesFallback);
                QCOMPARE(decoded.fallbackBytes, QByteArray());
            }
        }
    }

    void restOfTheStreamGoesToTheFallback_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("fallbackBytes");

        // "あ" in Shift_JIS is 82 A0: 82 can never start a UTF-8 character.
        QTest::newRow("code-page text after a UTF-8 line")
            << QByteArrayList{"ok\n", "\x82\xa0\n"} << QStringLiteral(u"ok\n\u0082\u00a0\n<end>")
            << QByteArray("\x82\xa0\n");
        QTest::newRow("valid start of the same piece stays UTF-8")
            << QByteArrayList{"\xe6\x97\xa5\x82\xa0"} << QStringLiteral(u"日\u0082\u00a0<end>")
            << QByteArray("\x82\xa0");
        QTest::newRow("UTF-8 after the switch is no longer read as UTF-8")
            << QByteArrayList{"\xff", "\xe6\x97\xa5"} << QStringLiteral(u"\u00ff\u00e6\u0097\u00a5<end>")
            << QByteArray("\xff\xe6\x97\xa5");
        // E3 may begin a character, so it is held back until b rules that out; the fallback must
        // then get E3 before b. The expected bytes are written as two literals because b is a hex
        // digit and would be read as part of the escape.
        QTest::newRow("waiting lead byte followed by ASCII in the next piece")
            << QByteArrayList{"a\xe3", "b"} << QStringLiteral(u"a\u00e3b<end>")
            << QByteArray("\xe3"
                          "b");
        // The first three bytes complete 日 across the pieces and stay UTF-8. Only FF reaches the
        // fallback, so bytes already decoded are not handed over again.
        QTest::newRow("split character, then an invalid byte")
            << QByteArrayList{"\xe6\x97", "\xa5\xff"} << QStringLiteral(u"日\u00ff<end>") << QByteArray("\xff");
        // C3 is a half-width katakana in Shift_JIS and a lead byte in UTF-8.
        QTest::newRow("stream ending inside a character")
            << QByteArrayList{"ab\xc3"} << QStringLiteral(u"ab\u00c3<end>") << QByteArray("\xc3");
        QTest::newRow("overlong form") << QByteArrayList{"\xc0\xaf"} << QStringLiteral(u"\u00c0\u00af<end>")
                                       << QByteArray("\xc0\xaf");
        // Here and in the next two rows the lead byte is legal and the second byte is out of
        // range: E0 needs at least A0, ED at most 9F, F4 at most 8F. The lead byte must go to the
        // fallback too.
        QTest::newRow("overlong three-byte form")
            << QByteArrayList{"\xe0\x80\xaf"} << QStringLiteral(u"\u00e0\u0080\u00af<end>")
            << QByteArray("\xe0\x80\xaf");
        QTest::newRow("encoded surrogate") << QByteArrayList{"\xed\xa0\x80"}
                                           << QStringLiteral(u"\u00ed\u00a0\u0080<end>") << QByteArray("\xed\xa0\x80");
        QTest::newRow("beyond U+10FFFF") << QByteArrayList{"x\xf4\x90\x80\x80"}
                                         << QStringLiteral(u"x\u00f4\u0090\u0080\u0080<end>")
                                         << QByteArray("\xf4\x90\x80\x80");
    }

    void restOfTheStreamGoesToTheFallback()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QString, text);
        QFETCH(QByteArray, fallbackBytes);
        const Decoded decoded = decodePieces(pieces);
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.fallbackBytes, fallbackBytes);
        QVERIFY(decoded.usesFallback);
    }

    // First and last characters of each valid range, then sequences just outside. An unfinished
    // rest is one that further bytes could still complete.
    void edgesOfTheValidRanges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("validLength");
        QTest::addColumn<bool>("restIsUnfinished");

        QTest::newRow("empty") << QByteArray() << qsizetype(0) << false;
        QTest::newRow("U+007F") << QByteArray("\x7f") << qsizetype(1) << false;
        QTest::newRow("U+0080") << QByteArray("\xc2\x80") << qsizetype(2) << false;
        QTest::newRow("U+07FF") << QByteArray("\xdf\xbf") << qsizetype(2) << false;
        QTest::newRow("U+0800") << QByteArray("\xe0\xa0\x80") << qsizetype(3) << false;
        QTest::newRow("U+D7FF") << QByteArray("\xed\x9f\xbf") << qsizetype(3) << false;
        QTest::newRow("U+E000") << QByteArray("\xee\x80\x80") << qsizetype(3) << false;
        QTest::newRow("U+10000") << QByteArray("\xf0\x90\x80\x80") << qsizetype(4) << false;
        QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << qsizetype(4) << false;
        QTest::newRow("C1 lead") << QByteArray("\xc1\xbf") << qsizetype(0) << false;
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << qsizetype(0) << false;
        QTest::newRow("unfinished four-byte") << QByteArray("a\xf0\x9f\x98") << qsizetype(1) << true;
        // After F0 the second byte must be at least 90, so no later byte can mend this. Reporting
        // it as unfinished would make a decoder wait for nothing.
        QTest::newRow("unfinished but already wrong") << QByteArray("a\xf0\x80") << qsizetype(1) << false;
        // The length stays 0 although z is valid by itself: the count ends at the first error and
        // does not resume after it.
        QTest::newRow("missing continuation") << QByteArray("\xe3\x81z") << qsizetype(0) << false;
    }

    void edgesOfTheValidRanges()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, validLength);
        QFETCH(bool, restIsUnfinished);
        const Utf8OrFallbackDecoder::Utf8Prefix prefix = Utf8OrFallbackDecoder::utf8Prefix(bytes);
        QCOMPARE(prefix.validLength, validLength);
        QCOMPARE(prefix.restIsUnfinished, restIsUnfinished);
    }
};

QTEST_GUILESS_MAIN(TestUtf8OrFallbackDecoder)
#include "test_utf8_or_fallback_decoder.moc"
