/*
 * Builds files in temporary folders and reads them back to check the writer's bytes and the
 * stamps' comparisons. The writer test mixes plain writes with a copied range, because the copy
 * must leave the write position at its end. The stamp test keeps the first stamp and compares
 * later ones with it, by path and through an open file.
 */
#include "platform/file_identity.h"
#include "utils/atomic_file_writer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// A replacement file made of new text and a range of an old file, and the stamp that tells whether a
// file is still the one it was.
class TestAtomicFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void appendsTheRangeAndWritesGoOnAfterIt_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("offset");
        // Offset 1 leaves out the first byte, so a copy that ignores the offset is noticed: 4 + 9
        // + 4 = 17 bytes are expected.
        QTest::newRow("small") << qint64(10) << qint64(1);
        // Larger than one slice of the system copy.
        QTest::newRow("40 MiB") << (qint64(40) << 20) << qint64(1);
        QTest::newRow("whole") << qint64(4096) << qint64(0);
    }

    void appendsTheRangeAndWritesGoOnAfterIt()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, offset);
        QTemporaryDir dir;
        QByteArray bytes(size, Qt::Uninitialized);
        // A fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator generator(7);
        for (char& byte : bytes) {
            byte = static_cast<char>(generator.bounded(256));
        }
        QFile source(dir.filePath(QStringLiteral("source")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(source.write(bytes), size);
        // Closing flushes the bytes to disk before the file is opened again for reading.
        source.close();
        QVERIFY(source.open(QIODevice::ReadOnly));

        const QString target = dir.filePath(QStringLiteral("target"));
        {
            // The inner block ends the writer's life before the target is read.
            AtomicFileWriter writer(target);
            writer.write("head");
            writer.appendFrom(source, offset, size - offset);
            writer.write("tail");
            writer.commit();
        }
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), "head" + bytes.mid(offset) + "tail");
    }

    void stampTellsAWrittenFileFromAnUntouchedOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one");
        file.close();
        const std::optional<file_identity::Stamp> first = file_identity::of(path);
        QVERIFY(first);
        QCOMPARE(first->size, 3);
        QCOMPARE(file_identity::of(path), first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stamp of an open file equals the one taken by its path.
        QCOMPARE(file_identity::of(file), first);
        file.close();

        // Another file put in its place, of the same size.
        QFile other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("two");
        other.close();
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other.fileName(), path));
        // Both files hold three bytes, so the size alone could not tell them apart.
        QVERIFY(file_identity::of(path) != first);
        // A missing file gives an empty optional, not an error.
        QVERIFY(!file_identity::of(dir.filePath(QStringLiteral("missing"))));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFileWriter)
#include "test_atomic_file_writer.moc"
