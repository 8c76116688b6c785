/*
 * Turns a missing fixture into an exit code for main(): 1 where fixtures are required, otherwise
 * 0.
 */
#include "support/missing_fixture.h"

#include <cstdio>

int skipOrFailWithoutFixture(const QString& reason)
{
    if (fixturesRequired()) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(reason));
        return 1;
    }
    // tests/CMakeLists.txt recognises this line.
    std::printf("SKIP: %s\n", qPrintable(reason));
    return 0;
}
