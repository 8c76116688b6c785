#include "models/settings.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/settings_secrets.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

namespace {

// "abc" under another key: what a data folder restored without its key file holds.
const QString kOtherKeyCipherText = QStringLiteral("AAECAwQFBgcICQoLDA0OD7qVjGzXQRJBEqmaIl5maMA=");

Json storedWith(const std::string& key, const QString& text)
{
    Json stored = Settings::defaultSettings().toJson();
    stored[key] = json::fromString(text);
    return stored;
}

} // namespace

// The four secrets of the settings between the file and memory: plain in memory, sealed in the
// file, plain-text files still read, and values sealed under another key never lost.
class TestSettingsSecrets : public QObject
{
    Q_OBJECT

private:
    const SecretCipher cipher_ = testCipher();

    static void addSecretRows()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("LINE token") << QStringLiteral("globalLineNotifyToken");
        QTest::newRow("Gemini") << QStringLiteral("geminiApiKey");
        QTest::newRow("OpenAI") << QStringLiteral("openaiApiKey");
        QTest::newRow("Claude") << QStringLiteral("claudeApiKey");
    }

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void plainTextIsReadAsItIsAndWrittenSealed_data() { addSecretRows(); }

    void plainTextIsReadAsItIsAndWrittenSealed()
    {
        QFETCH(QString, key);
        const std::string jsonKey = key.toStdString();
        const QString plain = QStringLiteral("sk-プレーン-123");

        // A file that holds the value in plain text reads it as it is...
        const Json stored = storedWith(jsonKey, plain);
        const Settings fromPlain = settings_secrets::decrypt(Settings::fromJson(stored), cipher_);
        QCOMPARE(json::toQString(fromPlain.toJson()[jsonKey]), plain);
        QVERIFY(fromPlain.unreadableSecrets().isEmpty());

        // ...and the next write stores ciphertext, nothing else changing.
        const Json written = settings_secrets::encrypt(fromPlain, cipher_).toJson();
        const QString cipherText = json::toQString(written[jsonKey]);
        QVERIFY(cipherText != plain);
        QVERIFY(!cipherText.contains(plain));
        QCOMPARE(cipher_.decrypt(cipherText), plain);
        Json rest = written;
        rest[jsonKey] = plain.toStdString();
        QCOMPARE(json::dump(rest), json::dump(stored));

        // The stored form reads back to the plain value.
        const Settings again = settings_secrets::decrypt(Settings::fromJson(written), cipher_);
        QCOMPARE(json::toQString(again.toJson()[jsonKey]), plain);
    }

    void emptyAndAbsentValuesStayAsTheyAre_data() { addSecretRows(); }

    void emptyAndAbsentValuesStayAsTheyAre()
    {
        QFETCH(QString, key);
        const std::string jsonKey = key.toStdString();
        for (const Json& value : {Json(""), Json(nullptr)}) {
            Json stored = Settings::defaultSettings().toJson();
            stored[jsonKey] = value;
            const Settings settings = settings_secrets::decrypt(Settings::fromJson(stored), cipher_);
            QCOMPARE(json::dump(settings.toJson()[jsonKey]), json::dump(value));
            QCOMPARE(json::dump(settings_secrets::encrypt(settings, cipher_).toJson()), json::dump(stored));
        }
    }

    // A value sealed under another key (a data folder restored without its key file) is neither
    // taken for plain text nor encrypted a second time: it is written back exactly as stored, so
    // it can still be read once the right key is back.
    void valueUnderAnotherKeyIsKeptAsStored_data() { addSecretRows(); }

    void valueUnderAnotherKeyIsKeptAsStored()
    {
        QFETCH(QString, key);
        const std::string jsonKey = key.toStdString();
        const Json stored = storedWith(jsonKey, kOtherKeyCipherText);
        const Settings settings = settings_secrets::decrypt(Settings::fromJson(stored), cipher_);
        QVERIFY(settings.toJson()[jsonKey].is_null());
        QCOMPARE(settings.unreadableSecrets().value(key), kOtherKeyCipherText);

        QCOMPARE(json::dump(settings_secrets::encrypt(settings, cipher_).toJson()), json::dump(stored));
        // Once the user clears the field (the page drops the sealed value), nothing of it is written.
        auto fields = settings.fields();
        fields.unreadableSecrets.remove(key);
        QVERIFY(settings_secrets::encrypt(Settings(fields), cipher_).toJson()[jsonKey].is_null());
    }

    // What a start whose key could not be resolved does with the settings: sealed values are kept
    // as they are, plain text still reads, and a secret is never written unsealed.
    void withoutKeyNothingSealedIsLost()
    {
        const QString reason = QStringLiteral("秘密鍵ファイルの内容が不正です。");
        const SecretCipher keyless = SecretCipher::withoutKey(reason);
        const QString sealed = cipher_.encrypt(QStringLiteral("gemini-key"));
        Json stored = storedWith("geminiApiKey", sealed);
        stored["claudeApiKey"] = "plain-claude-key";

        const Settings settings = settings_secrets::decrypt(Settings::fromJson(stored), keyless);
        QCOMPARE(settings.geminiApiKey(), std::nullopt);
        QCOMPARE(settings.unreadableSecrets().value(QStringLiteral("geminiApiKey")), sealed);
        QCOMPARE(settings.claudeApiKey(), QStringLiteral("plain-claude-key"));

        try {
            settings_secrets::encrypt(settings, keyless);
            QFAIL("a secret was written without a key");
        } catch (const AppException& e) {
            QCOMPARE(e.message(), reason);
        }
        auto fields = settings.fields();
        fields.claudeApiKey.reset();
        QCOMPARE(json::toQString(settings_secrets::encrypt(Settings(fields), keyless).toJson()["geminiApiKey"]),
                 sealed);
    }

    // The storage service opens the secrets with the cipher it was given as it reads the file, and
    // seals them with it as it writes.
    void storageSealsWithItsCipher()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(StorageService::settingsFileName());
        StorageService storage(dir.path(), cipher_);
        const Settings settings = storage_samples::settings();
        waitForTask(storage.saveSettings(settings));
        const QByteArray bytes = storage_samples::readBytes(path);
        QVERIFY(!bytes.contains("gemini-key"));
        QVERIFY(!bytes.contains("line-token"));
        const Json file = json::parse(bytes);
        QCOMPARE(cipher_.decrypt(json::toQString(file["geminiApiKey"])), QStringLiteral("gemini-key"));
        QCOMPARE(cipher_.decrypt(json::toQString(file["globalLineNotifyToken"])), QStringLiteral("line-token"));

        // A storage under another key keeps them aside and writes them back exactly as they were.
        const SecretCipher other(QByteArrayLiteral("another key, 32 characters long!"));
        StorageService elsewhere(dir.path(), other);
        const Settings seen = waitForTask(elsewhere.loadSettings());
        QCOMPARE(seen.geminiApiKey(), std::nullopt);
        QCOMPARE(seen.globalLineNotifyToken(), std::nullopt);
        QCOMPARE(seen.unreadableSecrets().size(), 2);
        waitForTask(elsewhere.saveSettings(seen));
        QCOMPARE(storage_samples::readBytes(path), bytes);

        const Settings loaded = waitForTask(storage.loadSettings());
        QCOMPARE(loaded.geminiApiKey(), QStringLiteral("gemini-key"));
        QCOMPARE(loaded.globalLineNotifyToken(), QStringLiteral("line-token"));
        QVERIFY(loaded.unreadableSecrets().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsSecrets)
#include "test_settings_secrets.moc"
