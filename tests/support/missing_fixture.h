#pragma once

#include <QString>
#include <QTest>

#include "support/isolated_environment.h"

// A test whose peer is missing on this machine (sshd, git, a desktop tool, root rights, ...)
// skips with the reason; where CI asks for every peer (TIKKARO_REQUIRE_FIXTURES=1) it fails
// instead, so a green CI run means every test really ran. Like QSKIP it returns from the test
// function; in initTestCase() it skips (or fails) the whole program.
#define SKIP_OR_FAIL_WITHOUT_FIXTURE(reason)                                                                           \
    do {                                                                                                               \
        const QString missingFixtureReason_ = (reason);                                                                \
        if (fixturesRequired()) {                                                                                      \
            QFAIL(qPrintable(missingFixtureReason_));                                                                  \
        }                                                                                                              \
        QSKIP(qPrintable(missingFixtureReason_));                                                                      \
    } while (false)

// The same for a test program that finds its peer missing before QtTest runs (in main()): writes
// "SKIP: {reason}" to standard output and returns 0 (CTest shows the program as skipped), or,
// where every peer is required, "FAIL: {reason}" to standard error and returns 1. main() returns
// the result.
int skipOrFailWithoutFixture(const QString& reason);
