#pragma once

#include <QString>

// Gives the test process a fixed secret key and its own configuration directory, so that no test
// touches the real user's folders. Call first thing in initTestCase().
void useIsolatedTestEnvironment();

// True when CI asks that missing test peers (sshd, ...) fail instead of skipping.
bool fixturesRequired();
