/*
 * Checks that holdsEncryptedValues can tell from a data directory alone, without being given a
 * cipher, whether a sealed value is stored there. Each data row describes at most one file, which
 * is written into a fresh temporary directory before the call. Sealed text counts in the settings,
 * the tasks and the SSH profiles; empty values, plain text and a file that does not parse do not.
 */
#include "services/storage/stored_secrets.h"

#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"

class TestStoredSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void findsSealedValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("holds");
        // Sealed once and pasted between quotes without escaping, so the rows rely on the cipher
        // text needing none in JSON.
        const QByteArray sealed = testCipher().encrypt(QStringLiteral("s3cret")).toUtf8();

        // An empty file name means that no file is written, so the directory stays empty.
        QTest::newRow("nothing stored") << QString() << QByteArray() << false;
        QTest::newRow("global variable") << QStringLiteral("settings.json")
                                         << "{\"encryptedEnv\":{\"A\":\"" + sealed + "\"}}" << true;
        QTest::newRow("empty global variable")
            << QStringLiteral("settings.json") << QByteArray("{\"encryptedEnv\":{\"A\":\"\"}}") << false;
        QTest::newRow("sealed API key") << QStringLiteral("settings.json") << "{\"claudeApiKey\":\"" + sealed + "\"}"
                                        << true;
        // Plain text reads the same under any key.
        QTest::newRow("plain LINE token")
            << QStringLiteral("settings.json") << QByteArray("{\"globalLineNotifyToken\":\"abcDEF123\"}") << false;
        // The value sits in the second task and the first has no encryptedEnv at all, so a search
        // that stopped at the first task would miss it.
        QTest::newRow("task variable")
            << QStringLiteral("tasks.json")
            << "{\"version\":1,\"tasks\":[{\"id\":\"a\"},{\"id\":\"b\",\"encryptedEnv\":{\"X\":\"" + sealed + "\"}}]}"
            << true;
        QTest::newRow("tasks without variables")
            << QStringLiteral("tasks.json")
            << QByteArray("{\"version\":1,\"tasks\":[{\"id\":\"a\",\"encryptedEnv\":{}}]}") << false;
        QTest::newRow("profile password")
            << QStringLiteral("ssh_profiles.json")
            << "{\"version\":1,\"profiles\":[{\"id\":\"p\",\"encryptedPassword\":\"" + sealed + "\"}]}" << true;
        // JSON that breaks off must give false; an exception would fail the row.
        QTest::newRow("damaged file") << QStringLiteral("tasks.json") << QByteArray("{\"tasks\":[") << false;
    }

    void findsSealedValues()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, holds);
        QTemporaryDir data;
        if (!file.isEmpty()) {
            storage_samples::writeBytes(data.filePath(file), content);
        }
        QCOMPARE(stored_secrets::holdsEncryptedValues(data.path()), holds);
    }
};

QTEST_GUILESS_MAIN(TestStoredSecrets)
#include "test_stored_secrets.moc"
