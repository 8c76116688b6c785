/*
 * Checks that ContentFingerprint depends on the content alone: bytes fed through add() in pieces
 * of various sizes must give the same result as one call of of(), while a changed or missing byte
 * must give another. Both tests draw their content from sample(), which is repeatable, and take
 * their cases from the data function of the same name.
 */
#include "services/content_fingerprint.h"

#include <QRandomGenerator>
#include <QTest>

class TestContentFingerprint : public QObject
{
    Q_OBJECT

private:
    static QByteArray sample(qsizetype size)
    {
        // Left uninitialized because the loop below writes each byte.
        QByteArray bytes(size, Qt::Uninitialized);
        // The fixed seed gives the same bytes for the same size on each run, so a failure can be
        // reproduced.
        QRandomGenerator generator(42);
        for (char& c : bytes) {
            c = static_cast<char>(generator.bounded(256));
        }
        return bytes;
    }

private slots:
    // However the content streams past, the fingerprint is the same.
    void independentOfHowTheContentIsCut_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("piece");
        QTest::newRow("empty") << qsizetype(0) << qsizetype(1);
        QTest::newRow("small, bytewise") << qsizetype(1000) << qsizetype(1);
        QTest::newRow("3.5 MiB in 1 MiB pieces") << qsizetype(3670016) << qsizetype(1 << 20);
        // Four full pieces make 3111108 bytes, which leaves 558908 for the last, so cuts fall
        // inside blocks.
        QTest::newRow("3.5 MiB in odd pieces") << qsizetype(3670016) << qsizetype(777777);
        QTest::newRow("one block exactly, in halves") << qsizetype(1 << 20) << qsizetype(1 << 19);
        QTest::newRow("block plus one, in 4 KiB pieces") << qsizetype((1 << 20) + 1) << qsizetype(4096);
    }

    void independentOfHowTheContentIsCut()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, piece);
        const QByteArray bytes = sample(size);
        ContentFingerprint streamed;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            streamed.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        }
        QCOMPARE(streamed.result(), ContentFingerprint::of(bytes));
        QCOMPARE(streamed.result().size, size);
    }

    void anyChangeShows_data()
    {
        QTest::addColumn<qsizetype>("position");
        QTest::newRow("first byte") << qsizetype(0);
        QTest::newRow("in the second block") << qsizetype((1 << 20) + 5);
        QTest::newRow("last byte") << qsizetype(2500000 - 1);
    }

    void anyChangeShows()
    {
        QFETCH(qsizetype, position);
        const QByteArray bytes = sample(2500000);
        QByteArray changed = bytes;
        // XOR with 0x20 flips one bit, so the byte is sure to differ whatever its value.
        changed[position] = static_cast<char>(changed[position] ^ 0x20);
        QVERIFY(ContentFingerprint::of(changed) != ContentFingerprint::of(bytes));
        QVERIFY(ContentFingerprint::of(bytes.chopped(1)) != ContentFingerprint::of(bytes));
    }
};

QTEST_GUILESS_MAIN(TestContentFingerprint)
#include "test_content_fingerprint.moc"
