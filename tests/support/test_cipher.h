#pragma once

#include "services/storage/secret_cipher.h"

#include <QByteArray>

// The test suite's secret key: also the TIKKARO_SECRET_KEY of every test process (see
// useIsolatedTestEnvironment), so a program a test starts reads what the test sealed.
inline constexpr char kTestSecretKey[] = "0123456789abcdef0123456789ABCDEF";

// A cipher under the suite's key.
SecretCipher testCipher();
