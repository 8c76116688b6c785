/*
 * Checks a decoder that turns UTF-8 arriving in arbitrary pieces into text, holding back a
 * character cut off at the end of a piece until the rest arrives. Invalid or unfinished input
 * becomes replacement characters, and finish() must be called last to bring out what is still
 * held. The two helpers that measure a cut character at either end of a piece are tested by
 * themselves.
 */
#include "utils/utf8_stream_decoder.h"

#include <QRegularExpression>
#include <QTest>

class TestUtf8StreamDecoder : public QObject
{
    Q_OBJECT

private slots:
    void splitAnywhereDecodesWhole()
    {
        // One-, two-, three- and four-byte characters.
        const QString text = QStringLiteral(u"aé日本😀z");
        const QByteArray bytes = text.toUtf8();
        for (qsizetype first = 0; first <= bytes.size(); ++first) {
            for (qsizetype second = first; second <= bytes.size(); ++second) {
                // A new decoder for each split, since it carries bytes over from one call to the
                // next.
                Utf8StreamDecoder decoder;
                QString result = decoder.decode(QByteArrayView(bytes).first(first));
                result += decoder.decode(QByteArrayView(bytes).sliced(first, second - first));
                result += decoder.decode(QByteArrayView(bytes).sliced(second));
                result += decoder.finish();
                QCOMPARE(result, text);
            }
        }
    }

    void invalidBytesBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lone 0xff") << QByteArray("a\xff"
                                                 "b")
                                   << QStringLiteral(u"a\uFFFDb");
        QTest::newRow("stray continuation") << QByteArray("\x80x") << QStringLiteral(u"\uFFFDx");
        QTest::newRow("unfinished at the end") << QByteArray("ok\xE3\x81") << QStringLiteral(u"ok\uFFFD");
        QTest::newRow("lead followed by ascii") << QByteArray("\xE3"
                                                              "a")
                                                << QStringLiteral(u"\uFFFDa");
    }

    void invalidBytesBecomeReplacementCharacters()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        Utf8StreamDecoder decoder;
        QString result;
        for (const char byte : bytes) {
            // One byte per call is the hardest split. The view points at the loop variable, so
            // bytes held back have to be copied by the decoder.
            result += decoder.decode(QByteArrayView(&byte, 1));
        }
        result += decoder.finish();
        // fromUtf8 may give one or several replacement characters for one bad sequence; what
        // matters is that the good text survives around them.
        QString collapsed = result;
        collapsed.replace(QRegularExpression(QStringLiteral(u"\uFFFD+")), QStringLiteral(u"\uFFFD"));
        QCOMPARE(collapsed, expected);
    }

    // The tail is what a last, incomplete character already has: E3 81 counts 2, and adding 82
    // completes it, giving 0. The head counts continuation bytes before the first byte of another
    // kind, so 81 82 z gives 2.
    void tailAndHeadLengths()
    {
        QCOMPARE(Utf8StreamDecoder::incompleteTailLength("abc"), 0);
        QCOMPARE(Utf8StreamDecoder::incompleteTailLength("a\xE3\x81"), 2);
        QCOMPARE(Utf8StreamDecoder::incompleteTailLength("a\xE3\x81\x82"), 0);
        QCOMPARE(Utf8StreamDecoder::incompleteTailLength("\xF0\x9F\x98"), 3);
        QCOMPARE(Utf8StreamDecoder::continuationHeadLength("\x81\x82z"), 2);
        QCOMPARE(Utf8StreamDecoder::continuationHeadLength("z\x81"), 0);
    }
};

QTEST_GUILESS_MAIN(TestUtf8StreamDecoder)
#include "test_utf8_stream_decoder.moc"
