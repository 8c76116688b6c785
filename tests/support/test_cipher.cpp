/*
 * Builds a new cipher from the fixed key on each call.
 */
#include "support/test_cipher.h"

SecretCipher testCipher()
{
    // Copies up to the terminating zero: 32 key bytes of the array's 33.
    return SecretCipher(QByteArray(kTestSecretKey));
}
