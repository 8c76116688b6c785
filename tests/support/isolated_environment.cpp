/*
 * Sets the environment variables the tests run under and reads the one that makes fixtures
 * mandatory.
 */
#include "support/isolated_environment.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/test_cipher.h"

void useIsolatedTestEnvironment()
{
    // Static, so the folder lasts as long as the process and repeated calls share it.
    static QTemporaryDir configDir;
    qputenv("TIKKARO_SECRET_KEY", kTestSecretKey);
    qputenv("TIKKARO_CONFIG_DIR", configDir.path().toUtf8());
    qputenv("TIKKARO_TEST_MODE", "1");
}

bool fixturesRequired()
{
    return qEnvironmentVariable("TIKKARO_REQUIRE_FIXTURES") == QLatin1String("1");
}
