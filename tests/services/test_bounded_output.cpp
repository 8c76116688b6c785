/*
 * Feeds byte streams to a buffer that keeps a limited head and tail, and compares the text it
 * gives back. fed() splits the input into pieces, decodeUtf8 turns the kept bytes into text, and
 * marker() builds the line expected where bytes were left out.
 */
#include "services/run/bounded_output.h"

#include <QTest>

namespace {

// fromUtf8 turns broken sequences into replacement characters, so a cut through a character would
// show in the compared text.
QString decodeUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// The last piece is shortened to what is left, and an empty input appends nothing. `chunk` must be
// above zero, or the loop would not advance.
BoundedOutput fed(const QByteArray& bytes, qsizetype head, qsizetype tail, qsizetype chunk)
{
    BoundedOutput output(head, tail);
    for (qsizetype i = 0; i < bytes.size(); i += chunk) {
        output.append(QByteArrayView(bytes).sliced(i, std::min(chunk, bytes.size() - i)));
    }
    return output;
}

QString marker(qint64 omitted)
{
    return BoundedOutput::omissionMarker(omitted) + QLatin1Char('\n');
}

} // namespace

class TestBoundedOutput : public QObject
{
    Q_OBJECT

private slots:
    void markerText()
    {
        QCOMPARE(BoundedOutput::omissionMarker(12345),
                 QStringLiteral(u"…（出力が長すぎるため 12345 バイトを省略しました）…"));
    }

    // Each case is fed in pieces of several sizes: the result must not depend on how the pipe
    // happened to split the stream.
    void keepsHeadAndTail_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("tail");
        QTest::addColumn<QString>("expected");

        // 6 + 4 is exactly the input's 10 bytes, so nothing is left out and no marker appears.
        QTest::newRow("fits") << QByteArray("0123456789") << 6 << 4 << QStringLiteral("0123456789");
        // Of 11 bytes only the "6" is dropped. The head does not end in a line break, so one is
        // added before the marker.
        QTest::newRow("one byte over, no line breaks")
            << QByteArray("0123456789X") << 6 << 4 << QStringLiteral("012345\n") + marker(1) + QStringLiteral("789X");
        // The head's 7 bytes end in "E" and are cut back to 6, after "cd\n". The tail's 6 bytes
        // start with "L\n" and shrink to the 4 of "xy\nz". That leaves out 19 - 6 - 4 = 9.
        QTest::newRow("cuts at line breaks nearby") << QByteArray("ab\ncd\nEFGHIJKL\nxy\nz") << 7 << 6
                                                    << QStringLiteral("ab\ncd\n") + marker(9) + QStringLiteral("xy\nz");
        // "あ" is three bytes: neither cut may leave a piece of it.
        QTest::newRow("cuts outside characters")
            << QByteArray("aaaa\xE3\x81\x82"
                          "bbbbbb"
                          "\xE3\x81\x82"
                          "cc")
            << 6 << 4 << QStringLiteral("aaaa\n") + marker(12) + QStringLiteral("cc");
        // The head ends with the first byte of the character and the tail begins with its other
        // two. The 7 bytes all fit, so both parts must be joined before they are decoded.
        QTest::newRow("character across head and tail, nothing left out") << QByteArray("abc\xE3\x81\x82"
                                                                                        "d")
                                                                          << 4 << 3 << QStringLiteral(u"abcあd");
        QTest::newRow("head only") << QByteArray("0123456789") << 4 << 0 << QStringLiteral("0123\n") + marker(6);
        // With no head the text starts with the marker itself, without a line break before it.
        QTest::newRow("tail only") << QByteArray("0123456789") << 0 << 3 << marker(7) + QStringLiteral("789");
    }

    void keepsHeadAndTail()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, head);
        QFETCH(int, tail);
        QFETCH(QString, expected);
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(5), input.size()}) {
            const BoundedOutput output = fed(input, head, tail, chunk);
            // The total counts the omitted bytes as well.
            QCOMPARE(output.totalBytes(), input.size());
            QCOMPARE(output.text(decodeUtf8), expected);
        }
    }

    void longStreamStaysBounded()
    {
        // Ten thousand numbered lines through a 100-byte window at each end.
        QByteArray input;
        for (int i = 0; i < 10000; ++i) {
            input += QByteArray::number(i) + '\n';
        }
        // Pieces of 37 bytes do not line up with the lines, so their borders fall in the middle of
        // numbers.
        const BoundedOutput output = fed(input, 100, 100, 37);
        const QString text = output.text(decodeUtf8);
        QVERIFY(output.isTruncated());
        // At most 200 kept bytes plus the marker line, out of an input of 48890.
        QVERIFY(text.size() < 300);
        QVERIFY(text.startsWith(QStringLiteral("0\n1\n2\n")));
        QVERIFY(text.endsWith(QStringLiteral("9998\n9999\n")));
        // The count in the marker accounts for every byte that is not shown.
        const qsizetype markerStart = text.indexOf(QStringLiteral(u"…（"));
        const qsizetype markerEnd = text.indexOf(QLatin1Char('\n'), markerStart) + 1;
        // Outside the marker the text is plain ASCII, so its characters can be counted as bytes.
        const qint64 shown = text.size() - (markerEnd - markerStart);
        QCOMPARE(text.mid(markerStart, markerEnd - markerStart), marker(input.size() - shown));
    }
};

QTEST_GUILESS_MAIN(TestBoundedOutput)
#include "test_bounded_output.moc"
