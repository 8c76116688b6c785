#pragma once

#include "services/storage/secret_cipher.h"

#include <QByteArray>

// The cipher the benchmarks hand to the services: a fixed key of their own, so that nothing they
// run comes near the user's key file.
inline const SecretCipher& benchCipher()
{
    static const SecretCipher cipher(QByteArrayLiteral("bench-key-0123456789abcdef012345"));
    return cipher;
}
