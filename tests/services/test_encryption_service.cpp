/*
 * Pins down how secrets are stored and where their key comes from. The first half seals and opens
 * text: the stored form is Base64 over a 16-byte IV followed by AES-CBC blocks, and damaged input
 * has to give a defined result instead of garbage. The second half calls resolveKey with temporary
 * folders, where a given key wins, std::nullopt falls back to a key file, and a bad key or file
 * throws AppException. Existing key material must never be replaced quietly, because text sealed
 * under it could not be opened again.
 */
#include "services/storage/encryption_service.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"

namespace {

// Made outside the program with `openssl enc -aes-256-cbc`, IV 00 01 .. 0f prepended, under the
// test key (the UTF-8 bytes of "0123456789abcdef0123456789ABCDEF").
const QString kKnownCipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD9lPeDNiIXluRoeliJ7TaTZr4OqgU0iTjamqSks0rJk5");
const QString kKnownPlainText = QStringLiteral("秘密のテキスト");
// The bytes 41 ff 42 e3 81: not UTF-8.
const QString kMalformedUtf8CipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD3sXm/5sNFhncwhiXJtHKWg=");
// "abc" under another key.
const QString kOtherKeyCipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD7qVjGzXQRJBEqmaIl5maMA=");

// Strict on purpose: a character outside the standard alphabet gives an empty array instead of
// being skipped, so the size checks notice it.
QByteArray decodedBytes(const QString& stored)
{
    const auto result = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened without the Text flag, so line breaks reach the disk byte for byte on every platform. A
// failed check leaves this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestEncryptionService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Empty text gets no IV and no padding block. QString compares null and empty as equal, so
    // these checks do not tell the two apart.
    void emptyTextStandsForItself()
    {
        QCOMPARE(EncryptionService::encrypt(QString()), QString());
        QCOMPARE(EncryptionService::encrypt(QStringLiteral("")), QString());
        QCOMPARE(EncryptionService::decrypt(QString()), QString());
    }

    void storedForm_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("bytes"); // IV plus whole blocks
        // Three bytes are padded to one block of 16, and the IV adds 16 more: 32.
        QTest::newRow("abc") << QStringLiteral("abc") << 32;
        QTest::newRow("15 bytes") << QStringLiteral("123456789012345") << 32;
        // Padding is added even to full blocks: 16 bytes become 32, plus the IV makes 48.
        QTest::newRow("16 bytes: a block of padding") << QStringLiteral("0123456789abcdef") << 48;
        // left(6) keeps six characters of three UTF-8 bytes each. Those 18 bytes need two blocks,
        // so the size follows the encoded bytes, not the character count.
        QTest::newRow("Japanese, 18 bytes") << QStringLiteral("日本語のテキスト").left(6) << 48;
        // Guards against treating the text as a C string, which would end it after "a".
        QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 32;
    }

    void storedForm()
    {
        QFETCH(QString, plain);
        QFETCH(int, bytes);
        const QString first = EncryptionService::encrypt(plain);
        const QString second = EncryptionService::encrypt(plain);
        // Base64 turns each started group of three bytes into four characters, and the integer
        // division rounds up: 32 bytes give 34 / 3 * 4 = 44, and 48 bytes give 64.
        QCOMPARE(first.size(), (bytes + 2) / 3 * 4);
        QCOMPARE(decodedBytes(first).size(), bytes);
        // A fresh IV every time.
        QVERIFY(first != second);
        // The first 16 bytes are the IV, so this shows that the difference between the two texts
        // starts there.
        QVERIFY(decodedBytes(first).left(16) != decodedBytes(second).left(16));
        QCOMPARE(EncryptionService::decrypt(first), plain);
        QCOMPARE(EncryptionService::decrypt(second), plain);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("Japanese") << QStringLiteral("パスワード：秘密の値です");
        // Line breaks have to survive unchanged, and the emoji is a surrogate pair in QString but
        // four bytes in UTF-8.
        QTest::newRow("emoji and lines") << QStringLiteral("line 1\r\nline 2 🔑\n");
        // 20 characters repeated 200 times make 4000 bytes, enough to run the chaining over some
        // 250 blocks.
        QTest::newRow("private key sized") << QStringLiteral("-----BEGIN KEY-----\n").repeated(200);
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        QCOMPARE(EncryptionService::decrypt(EncryptionService::encrypt(plain)), plain);
    }

    // Round trips would also pass with a private format that merely agrees with itself. Text
    // sealed by another tool fixes the cipher, the place of the IV and the way the key is used.
    void readsStandardAesCbc() { QCOMPARE(EncryptionService::decrypt(kKnownCipherText), kKnownPlainText); }

    void malformedUtf8IsReplacedNotRejected()
    {
        const QString text = EncryptionService::decrypt(kMalformedUtf8CipherText);
        // The stray ff becomes one replacement character between A and B. The cut-off sequence at
        // the end is checked just for ending in one, as decoders may differ in how many they emit
        // for it.
        QVERIFY(text.startsWith(QStringLiteral("A") + QChar::ReplacementCharacter + QStringLiteral("B")));
        QVERIFY(text.endsWith(QChar::ReplacementCharacter));
    }

    void badInputsGiveEmptyText_data()
    {
        QTest::addColumn<QString>("stored");
        // Sealed anew on each run, which works here because data functions run after initTestCase.
        // It is 32 bytes long: the IV and one block.
        const QByteArray valid = decodedBytes(EncryptionService::encrypt(QStringLiteral("abc")));
        QByteArray badPadding = valid;
        // Flipping a bit of the IV flips the same bit of the single block's last byte, the
        // padding length 13, which then reads as 45.
        badPadding[15] = static_cast<char>(badPadding[15] ^ 0x20);

        QTest::newRow("16 bytes: IV only") << base64(valid.left(16));
        QTest::newRow("fewer than 16 bytes") << QStringLiteral("AAEC");
        // '-' and '_' are not in the standard Base64 alphabet, so a key stored in plain form fails
        // at decoding.
        QTest::newRow("not Base64: plain API key") << QStringLiteral("sk-proj-abc_DEF-123");
        QTest::newRow("not Base64: non-Latin-1") << QStringLiteral("秘密");
        // 32 + 5 = 37 bytes; the row below keeps 30, which leaves 14 bytes after the IV.
        QTest::newRow("not whole blocks") << base64(valid + QByteArray(5, 'x'));
        QTest::newRow("truncated block") << base64(valid.left(30));
        QTest::newRow("invalid padding") << base64(badPadding);
        // A fixed text gives the same outcome on every run. With a random IV, a wrong key would
        // now and then produce padding that looks valid.
        QTest::newRow("other key") << kOtherKeyCipherText;
    }

    void badInputsGiveEmptyText()
    {
        QFETCH(QString, stored);
        QCOMPARE(EncryptionService::decrypt(stored), QString());
        // Callers that must not go on without the secret are told it is lost.
        QCOMPARE(EncryptionService::tryDecrypt(stored), std::optional<QString>());
    }

    // decrypt() answers both cases with empty text. Here stored empty text gives an optional that
    // holds an empty string, while lost text gives one that holds nothing.
    void tryDecryptTellsEmptyFromLost()
    {
        QCOMPARE(EncryptionService::tryDecrypt(QString()), std::optional<QString>(QString()));
        QCOMPARE(EncryptionService::tryDecrypt(kKnownCipherText), std::optional<QString>(kKnownPlainText));
    }

    void cipherTextShape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("looksSealed");
        QTest::newRow("ours") << EncryptionService::encrypt(QStringLiteral("abc")) << true;
        QTest::newRow("two blocks") << EncryptionService::encrypt(QStringLiteral("0123456789abcdef")) << true;
        // True although it cannot be opened with the test key: the check looks at the shape and
        // does not try to decrypt.
        QTest::newRow("other key") << kOtherKeyCipherText << true;
        QTest::newRow("IV only") << base64(QByteArray(16, 'x')) << false;
        // 40 bytes are the IV and 24 more, one and a half blocks.
        QTest::newRow("not whole blocks") << base64(QByteArray(40, 'x')) << false;
        // 32 bytes encode to 44 characters ending in one '='; without it 43 remain, so the padding
        // is required.
        QTest::newRow("no padding") << base64(QByteArray(32, 'x')).remove(QLatin1Char('=')) << false;
        // Bytes of ff encode mostly to '/', which guarantees that the replacement really puts '_'
        // into the text.
        QTest::newRow("URL alphabet") << base64(QByteArray(32, '\xff')).replace(QLatin1Char('/'), QLatin1Char('_'))
                                      << false;
        // 48 characters, so the length would fit Base64; the '-' characters rule it out.
        QTest::newRow("API key") << QStringLiteral("sk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABCD") << false;
        // All of its characters are in the alphabet, so here the length alone, no multiple of
        // four, has to decide.
        QTest::newRow("LINE token, 43 characters") << QStringLiteral("a").repeated(43) << false;
        QTest::newRow("empty") << QString() << false;
    }

    void cipherTextShape()
    {
        QFETCH(QString, text);
        QFETCH(bool, looksSealed);
        QCOMPARE(EncryptionService::looksLikeCipherText(text), looksSealed);
    }

    // ----- Where the key comes from

    void environmentKeyIsUsedAsItIs()
    {
        QTemporaryDir dir;
        // 32 characters that include a space and '~', the two ends of printable ASCII. A given key
        // may contain a space, although a generated one may not.
        const QByteArray key("abcdefghijklmnopqrstuvwxyz 0123~");
        QCOMPARE(EncryptionService::resolveKey(key, dir.path()), key);
        // A key from the environment leaves no key file behind.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(EncryptionService::keyFileName())));
    }

    void badEnvironmentKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        // Set but empty is an error, unlike std::nullopt, which means no key was given and leads
        // to the key file.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("31 characters") << QByteArray(31, 'k');
        QTest::newRow("33 characters") << QByteArray(33, 'k');
        // 'é' takes two bytes in UTF-8, so this row and the next have the right length of 32 and
        // must fail on their characters.
        QTest::newRow("32 bytes, not ASCII") << QStringLiteral("é").repeated(16).toUtf8();
        QTest::newRow("control character") << QByteArray(31, 'k') + '\t';
    }

    void badEnvironmentKey()
    {
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        try {
            EncryptionService::resolveKey(key, dir.path());
            QFAIL("accepted");
        } catch (const AppException& e) {
            // The message has to name the variable, so that the user knows which setting to
            // correct.
            QVERIFY2(e.message().contains(QStringLiteral("TIKKARO_SECRET_KEY")), qPrintable(e.message()));
        }
        // Never silently replaced by a key of our own.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void keyFileIsCreatedOnceAndKeptPrivate()
    {
        QTemporaryDir base;
        // Neither folder level exists yet, so resolveKey has to create the whole path.
        const QString dir = base.filePath(QStringLiteral("config/Tikkaro"));
        EncryptionService::KeyStatus created;
        const QByteArray key = EncryptionService::resolveKey(std::nullopt, dir, &created);
        QVERIFY(created.created);

        QCOMPARE(key.size(), 32);
        for (const char c : key) {
            // Narrower than what a given key may hold: with no spaces or line breaks inside, a
            // generated key cannot lose characters when a line break at the end of the file is
            // dropped.
            QVERIFY2(c > 0x20 && c < 0x7F, key.constData());
        }
        // Spelled out instead of calling keyFileName(), so that renaming the file fails here.
        // Under a new name, existing keys would no longer be found.
        const QString path = QDir(dir).filePath(QStringLiteral("secret.key"));
        QCOMPARE(readFile(path), key);
        // Hidden files are listed too, so a leftover temporary file would show.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret.key")});
#ifdef Q_OS_UNIX
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions permissions = QFile::permissions(path);
        QCOMPARE(permissions & others, QFileDevice::Permissions());
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!permissions.testFlag(QFileDevice::ExeOwner));
#endif

        EncryptionService::KeyStatus status;
        // The second call has to read the file back: same key, file unchanged, and created stays
        // false.
        QCOMPARE(EncryptionService::resolveKey(std::nullopt, dir, &status), key);
        QCOMPARE(readFile(path), key);
        QVERIFY(!status.created);
        QCOMPARE(status.keyFile, path);

        QTemporaryDir other;
        // A different folder gives a different key, so the key is not a built-in constant.
        QVERIFY(EncryptionService::resolveKey(std::nullopt, other.path()) != key);
    }

    void handWrittenKeyFileMayEndWithLineBreak()
    {
        QTemporaryDir dir;
        // 34 bytes on disk, of which the final CR and LF do not count towards the 32 of the key.
        writeFile(dir.filePath(QStringLiteral("secret.key")), "0123456789abcdef0123456789ABCDEF\r\n");
        QCOMPARE(EncryptionService::resolveKey(std::nullopt, dir.path()),
                 QByteArray("0123456789abcdef0123456789ABCDEF"));
    }

    void malformedKeyFileIsAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        // An empty file is not the same as a missing one: it must raise an error, not lead to a
        // new key.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("too short") << QByteArray("0123456789abcdef");
        QTest::newRow("too long") << QByteArray(33, 'k');
        // Ten characters of three bytes plus "kk" make 32 bytes, so the length is right and the
        // characters are not.
        QTest::newRow("not ASCII") << QStringLiteral("鍵").repeated(10).toUtf8() + "kk";
        // 16 + 1 + 15 = 32 bytes: the length fits, but a line break is accepted only at the end.
        QTest::newRow("two lines") << QByteArray("0123456789abcdef\n0123456789abcde");
    }

    void malformedKeyFileIsAnError()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.key"));
        writeFile(path, content);
        try {
            EncryptionService::resolveKey(std::nullopt, dir.path());
            QFAIL("accepted");
        } catch (const AppException& e) {
            // Naming the full path tells the user which file to repair or restore.
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // The secrets stored under the real key would be lost if the file were replaced.
        QCOMPARE(readFile(path), content);
    }

    void unusableConfigDirectoryIsAnError()
    {
        QTemporaryDir dir;
        // A regular file in place of the parent folder makes creation fail for any user, whereas
        // removed write permission would not stop root.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        writeFile(blocker, "not a folder");
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 EncryptionService::resolveKey(std::nullopt, blocker + QStringLiteral("/config")));
    }
};

QTEST_GUILESS_MAIN(TestEncryptionService)
#include "test_encryption_service.moc"
