/*
 * Exercises SecretCipher from two sides: the stored form of a secret, and the 32-byte key it is
 * sealed under. The first tests seal text, unpack the Base64 into IV and AES-CBC blocks, and feed
 * damaged or foreign texts back to see that they count as lost. The later ones follow the key from
 * the environment, or else from a key file in a configuration directory that is created when
 * missing. Texts sealed in advance stand beside the round trips, because a random IV makes the
 * cipher's own output differ from run to run.
 */
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/test_cipher.h"

namespace {

// Made outside the program with `openssl enc -aes-256-cbc`, IV 00 01 .. 0f prepended, under the
// test key (the UTF-8 bytes of "0123456789abcdef0123456789ABCDEF").
const QString kKnownCipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD9lPeDNiIXluRoeliJ7TaTZr4OqgU0iTjamqSks0rJk5");
// Seven characters of three UTF-8 bytes each make 21 bytes, so the known text covers two cipher
// blocks and exercises the chaining between them, not just the IV.
const QString kKnownPlainText = QStringLiteral("秘密のテキスト");
// The bytes 41 ff 42 e3 81: not UTF-8.
const QString kMalformedUtf8CipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD3sXm/5sNFhncwhiXJtHKWg=");
// "abc" under another key.
const QString kOtherKeyCipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD7qVjGzXQRJBEqmaIl5maMA=");

// Strict decoding: a character outside the standard alphabet yields an empty array instead of
// being skipped. A malformed stored text therefore shows up as size 0 in the size checks.
QByteArray decodedBytes(const QString& stored)
{
    const auto result = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A file that cannot be opened reads as empty, so comparing the result with a real key also proves
// that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The check macros return from this helper only. A failed write marks the running test as failed,
// but its caller still goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// QTest calls a slot ending in _data first, then runs the slot of the same name once for each row
// it added. All slots work on one instance of this class.
class TestSecretCipher : public QObject
{
    Q_OBJECT

private:
    // Built together with the test object, hence before initTestCase has set up the environment.
    // The tests share it, which works because sealing and opening are const.
    const SecretCipher cipher_ = testCipher();

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // A null QString and an empty one compare equal in Qt, so these checks accept either as the
    // result.
    void emptyTextStandsForItself()
    {
        QCOMPARE(cipher_.encrypt(QString()), QString());
        QCOMPARE(cipher_.encrypt(QStringLiteral("")), QString());
        QCOMPARE(cipher_.decrypt(QString()), QString());
    }

    void storedForm_data()
    {
        QTest::addColumn<QString>("plain");
        // Padding adds 1 to 16 bytes, so 15 bytes fill one block (16 + 16 = 32 with the IV) while
        // 16 bytes need a second (16 + 32 = 48).
        QTest::addColumn<int>("bytes"); // IV plus whole blocks
        QTest::newRow("abc") << QStringLiteral("abc") << 32;
        QTest::newRow("15 bytes") << QStringLiteral("123456789012345") << 32;
        QTest::newRow("16 bytes: a block of padding") << QStringLiteral("0123456789abcdef") << 48;
        // The size follows the UTF-8 bytes, not the characters: six characters of three bytes are
        // 18 bytes, which take two blocks.
        QTest::newRow("Japanese, 18 bytes") << QStringLiteral("日本語のテキスト").left(6) << 48;
        // Cutting the text at the NUL would still give 32 bytes; the decrypt comparison is what
        // notices the loss.
        QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 32;
    }

    void storedForm()
    {
        QFETCH(QString, plain);
        QFETCH(int, bytes);
        const QString first = cipher_.encrypt(plain);
        const QString second = cipher_.encrypt(plain);
        // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes give 11 groups
        // and 44 characters, 48 bytes give 16 groups and 64.
        QCOMPARE(first.size(), (bytes + 2) / 3 * 4);
        QCOMPARE(decodedBytes(first).size(), bytes);
        // A fresh IV every time.
        QVERIFY(first != second);
        QVERIFY(decodedBytes(first).left(16) != decodedBytes(second).left(16));
        QCOMPARE(cipher_.decrypt(first), plain);
        QCOMPARE(cipher_.decrypt(second), plain);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("Japanese") << QStringLiteral("パスワード：秘密の値です");
        QTest::newRow("emoji and lines") << QStringLiteral("line 1\r\nline 2 🔑\n");
        // 20 characters 200 times are 4000 bytes, exactly 250 blocks, so a long text also meets
        // the case of a whole block of padding.
        QTest::newRow("private key sized") << QStringLiteral("-----BEGIN KEY-----\n").repeated(200);
    }

    void roundTrip()
    {
        QFETCH(QString, plain);
        QCOMPARE(cipher_.decrypt(cipher_.encrypt(plain)), plain);
    }

    // Round trips alone would pass if both directions shared the same mistake; a text sealed by
    // another tool does not.
    void readsStandardAesCbc() { QCOMPARE(cipher_.decrypt(kKnownCipherText), kKnownPlainText); }

    void malformedUtf8IsReplacedNotRejected()
    {
        // The bytes ff and the unfinished e3 81 are what cannot be decoded. How many replacement
        // characters the unfinished end becomes is left open; only the last character is checked.
        const QString text = cipher_.decrypt(kMalformedUtf8CipherText);
        QVERIFY(text.startsWith(QStringLiteral("A") + QChar::ReplacementCharacter + QStringLiteral("B")));
        QVERIFY(text.endsWith(QChar::ReplacementCharacter));
    }

    void badInputsGiveEmptyText_data()
    {
        QTest::addColumn<QString>("stored");
        // 32 bytes, the IV and a single block. The damaged rows are made from it, so each differs
        // from a readable text in one respect.
        const QByteArray valid = decodedBytes(cipher_.encrypt(QStringLiteral("abc")));
        QByteArray badPadding = valid;
        // Flipping a bit of the IV flips the same bit of the single block's last byte, the
        // padding length 13, which then reads as 45.
        badPadding[15] = static_cast<char>(badPadding[15] ^ 0x20);

        QTest::newRow("16 bytes: IV only") << base64(valid.left(16));
        // Valid Base64, but for just three bytes, so it is the length that has to be refused.
        QTest::newRow("fewer than 16 bytes") << QStringLiteral("AAEC");
        QTest::newRow("not Base64: plain API key") << QStringLiteral("sk-proj-abc_DEF-123");
        QTest::newRow("not Base64: non-Latin-1") << QStringLiteral("秘密");
        // 37 bytes leave 21 after the IV, one block and a remainder of 5.
        QTest::newRow("not whole blocks") << base64(valid + QByteArray(5, 'x'));
        QTest::newRow("truncated block") << base64(valid.left(30));
        QTest::newRow("invalid padding") << base64(badPadding);
        QTest::newRow("other key") << kOtherKeyCipherText;
    }

    void badInputsGiveEmptyText()
    {
        QFETCH(QString, stored);
        QCOMPARE(cipher_.decrypt(stored), QString());
        // Callers that must not go on without the secret are told it is lost.
        QCOMPARE(cipher_.tryDecrypt(stored), std::optional<QString>());
    }

    // An empty secret is an optional holding an empty text, a lost one is an optional without a
    // value. decrypt returns the empty text for both, so only tryDecrypt can tell them apart.
    void tryDecryptTellsEmptyFromLost()
    {
        QCOMPARE(cipher_.tryDecrypt(QString()), std::optional<QString>(QString()));
        QCOMPARE(cipher_.tryDecrypt(kKnownCipherText), std::optional<QString>(kKnownPlainText));
    }

    void cipherTextShape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("looksSealed");
        QTest::newRow("ours") << cipher_.encrypt(QStringLiteral("abc")) << true;
        QTest::newRow("two blocks") << cipher_.encrypt(QStringLiteral("0123456789abcdef")) << true;
        // Only the shape is judged: looksLikeCipherText is static and has no key, so a text this
        // cipher cannot open still counts as sealed.
        QTest::newRow("other key") << kOtherKeyCipherText << true;
        QTest::newRow("IV only") << base64(QByteArray(16, 'x')) << false;
        // 40 bytes leave 24 after the IV, one and a half blocks.
        QTest::newRow("not whole blocks") << base64(QByteArray(40, 'x')) << false;
        // 32 bytes encode to 44 characters ending in one '='. Without it 43 remain, the same
        // length as the token row below.
        QTest::newRow("no padding") << base64(QByteArray(32, 'x')).remove(QLatin1Char('=')) << false;
        // Bytes of ff encode almost entirely to '/', so the replacement is sure to put '_' into a
        // text whose length and padding are otherwise right.
        QTest::newRow("URL alphabet") << base64(QByteArray(32, '\xff')).replace(QLatin1Char('/'), QLatin1Char('_'))
                                      << false;
        QTest::newRow("API key") << QStringLiteral("sk-proj-abcdefghijklmnopqrstuvwxyz0123456789ABCD") << false;
        QTest::newRow("LINE token, 43 characters") << QStringLiteral("a").repeated(43) << false;
        QTest::newRow("empty") << QString() << false;
    }

    void cipherTextShape()
    {
        QFETCH(QString, text);
        QFETCH(bool, looksSealed);
        QCOMPARE(SecretCipher::looksLikeCipherText(text), looksSealed);
    }

    // ----- One key per cipher

    void eachCipherKeepsItsOwnKey()
    {
        const SecretCipher other(QByteArrayLiteral("another key, 32 characters long!"));
        // Fixed texts: a random IV would give the wrong key valid padding about once in 256 runs
        // (the format has no authentication to tell the keys apart).
        QCOMPARE(other.tryDecrypt(kKnownCipherText), std::optional<QString>());
        QCOMPARE(cipher_.tryDecrypt(kOtherKeyCipherText), std::optional<QString>());
        // Both ciphers are alive and have been used before either text is opened, so a key held in
        // shared state would make one of the last two checks fail.
        const QString ours = cipher_.encrypt(QStringLiteral("abc"));
        const QString theirs = other.encrypt(QStringLiteral("abc"));
        QCOMPARE(other.decrypt(theirs), QStringLiteral("abc"));
        QCOMPARE(cipher_.decrypt(ours), QStringLiteral("abc"));
    }

    void unusableKeyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("31 characters") << QByteArray(31, 'k');
        QTest::newRow("33 characters") << QByteArray(33, 'k');
        // 32 bytes in all, so the length is right and the character itself must be what is
        // refused.
        QTest::newRow("control character") << QByteArray(31, 'k') + '\n';
    }

    // The cipher reads 32 key bytes whatever it is given: a shorter key must never reach it.
    void unusableKeyIsRefused()
    {
        QFETCH(QByteArray, key);
        // The braces matter: as a statement, SecretCipher(key) would declare a new variable named
        // key instead of passing this one to the constructor.
        QVERIFY_THROWS_EXCEPTION(AppException, SecretCipher{key});
    }

    // What the program runs with when its key cannot be resolved: nothing sealed opens, and nothing
    // is sealed under a key the next start would not have.
    void withoutKeyNothingIsSealedOrOpened()
    {
        const QString reason =
            QStringLiteral("環境変数 TIKKARO_SECRET_KEY は32文字のASCII文字列である必要があります。");
        // The reason is kept by the cipher and comes back as the message of the exception when
        // something is to be sealed.
        const SecretCipher keyless = SecretCipher::withoutKey(reason);
        QVERIFY(!keyless.hasKey());
        QVERIFY(cipher_.hasKey());
        try {
            keyless.encrypt(QStringLiteral("abc"));
            QFAIL("encrypted without a key");
        } catch (const AppException& e) {
            QCOMPARE(e.message(), reason);
        }
        QCOMPARE(keyless.tryDecrypt(kKnownCipherText), std::optional<QString>());
        QCOMPARE(keyless.decrypt(kKnownCipherText), QString());
        // The empty text still stands for itself.
        QCOMPARE(keyless.encrypt(QString()), QString());
        QCOMPARE(keyless.tryDecrypt(QString()), std::optional<QString>(QString()));
    }

    // ----- Where the key comes from

    void environmentKeyIsUsedAsItIs()
    {
        QTemporaryDir dir;
        // 32 characters including a space and '~', the two ends of the printable ASCII range.
        const QByteArray key("abcdefghijklmnopqrstuvwxyz 0123~");
        QCOMPARE(SecretCipher::resolveKey(key, dir.path()), key);
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(SecretCipher::keyFileName())));
    }

    void badEnvironmentKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        // Set but empty is not the same as unset: it arrives as an optional with a value and is
        // refused, whereas std::nullopt leads on to the key file.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("31 characters") << QByteArray(31, 'k');
        QTest::newRow("33 characters") << QByteArray(33, 'k');
        // Each é is two bytes in UTF-8, so 16 of them pass a check on the length and fail only as
        // non-ASCII.
        QTest::newRow("32 bytes, not ASCII") << QStringLiteral("é").repeated(16).toUtf8();
        QTest::newRow("control character") << QByteArray(31, 'k') + '\t';
    }

    void badEnvironmentKey()
    {
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        try {
            SecretCipher::resolveKey(key, dir.path());
            QFAIL("accepted");
        } catch (const AppException& e) {
            QVERIFY2(e.message().contains(QStringLiteral("TIKKARO_SECRET_KEY")), qPrintable(e.message()));
        }
        // Never silently replaced by a key of our own.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void keyFileIsCreatedOnceAndKeptPrivate()
    {
        QTemporaryDir base;
        // Neither of the two nested directories exists yet, so resolveKey has to create the whole
        // path.
        const QString dir = base.filePath(QStringLiteral("config/Tikkaro"));
        SecretCipher::KeyStatus created;
        const QByteArray key = SecretCipher::resolveKey(std::nullopt, dir, &created);
        QVERIFY(created.created);

        QCOMPARE(key.size(), 32);
        for (const char c : key) {
            // Narrower than what a supplied key may contain: a generated one has no space either.
            QVERIFY2(c > 0x20 && c < 0x7F, key.constData());
        }
        const QString path = QDir(dir).filePath(QStringLiteral("secret.key"));
        QCOMPARE(readFile(path), key);
        // Hidden files are listed too, so a temporary file left behind by the writing would show
        // here.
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

        // A second resolve, as on the next start: the file is read back unchanged and not reported
        // as created.
        SecretCipher::KeyStatus status;
        QCOMPARE(SecretCipher::resolveKey(std::nullopt, dir, &status), key);
        QCOMPARE(readFile(path), key);
        QVERIFY(!status.created);
        QCOMPARE(status.keyFile, path);

        // A second directory must get a key of its own, which a built-in constant would fail.
        QTemporaryDir other;
        QVERIFY(SecretCipher::resolveKey(std::nullopt, other.path()) != key);
    }

    void handWrittenKeyFileMayEndWithLineBreak()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("secret.key")), "0123456789abcdef0123456789ABCDEF\r\n");
        QCOMPARE(SecretCipher::resolveKey(std::nullopt, dir.path()), QByteArray("0123456789abcdef0123456789ABCDEF"));
    }

    void malformedKeyFileIsAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("too short") << QByteArray("0123456789abcdef");
        QTest::newRow("too long") << QByteArray(33, 'k');
        // Ten characters of three bytes plus "kk" are 32 bytes, so only the ASCII check can refuse
        // them.
        QTest::newRow("not ASCII") << QStringLiteral("鍵").repeated(10).toUtf8() + "kk";
        // 16 + 1 + 15 = 32 bytes: a line break is tolerated at the end of the file, but not inside
        // the key.
        QTest::newRow("two lines") << QByteArray("0123456789abcdef\n0123456789abcde");
    }

    void malformedKeyFileIsAnError()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.key"));
        writeFile(path, content);
        try {
            SecretCipher::resolveKey(std::nullopt, dir.path());
            QFAIL("accepted");
        } catch (const AppException& e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // The secrets stored under the real key would be lost if the file were replaced.
        QCOMPARE(readFile(path), content);
    }

    void installationKeyComesFromTheEnvironmentOrTheConfigurationDirectory()
    {
        // Both are set by useIsolatedTestEnvironment, so they are put back as they were.
        const QByteArray previousKey = qgetenv("TIKKARO_SECRET_KEY");
        const QByteArray previousConfig = qgetenv("TIKKARO_CONFIG_DIR");
        // qgetenv gives an empty array for an unset variable as well. Restoring that would leave
        // the variable set but empty, so both must hold a value before anything is changed.
        QVERIFY(!previousKey.isEmpty() && !previousConfig.isEmpty());
        // The guard also runs when a failed check returns early, so the tests that follow do not
        // inherit the changed variables.
        const auto restore = qScopeGuard([&] {
            qputenv("TIKKARO_SECRET_KEY", previousKey);
            qputenv("TIKKARO_CONFIG_DIR", previousConfig);
        });
        QTemporaryDir config;
        qputenv("TIKKARO_CONFIG_DIR", config.path().toUtf8());

        // One status serves all three calls. Its flag goes from false to true and back, so each
        // call must overwrite what the previous one left.
        SecretCipher::KeyStatus status;
        QCOMPARE(SecretCipher::installationKey(&status), QByteArray(kTestSecretKey));
        QVERIFY(!status.created);
        QCOMPARE(status.keyFile, QString());
        QVERIFY(QDir(config.path()).isEmpty());

        // Removed rather than emptied, since an empty value would be refused instead of leading to
        // the key file.
        qunsetenv("TIKKARO_SECRET_KEY");
        const QByteArray created = SecretCipher::installationKey(&status);
        QVERIFY(status.created);
        QCOMPARE(status.keyFile, config.filePath(QStringLiteral("secret.key")));
        QCOMPARE(readFile(status.keyFile), created);
        QCOMPARE(SecretCipher::installationKey(&status), created);
        QVERIFY(!status.created);
    }

    void unusableConfigDirectoryIsAnError()
    {
        QTemporaryDir dir;
        // A regular file in the place of a parent directory: no directory can be created below it,
        // whatever rights the test runs with.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        writeFile(blocker, "not a folder");
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 SecretCipher::resolveKey(std::nullopt, blocker + QStringLiteral("/config")));
    }
};

QTEST_GUILESS_MAIN(TestSecretCipher)
#include "test_secret_cipher.moc"
