#pragma once

class QTimer;

// The time limit of one attempt, local or remote, as the executors arm it once the command is
// under way.
namespace time_limit {

// `seconds` as a timer interval in milliseconds. QTimer counts in int milliseconds, so a limit
// beyond about 24.8 days waits only that long (no run is meant to last longer); 0, or less, is 0:
// the timer fires as soon as the event loop runs, and the attempt is ended at once.
int interval(int seconds);

// Makes `timer` the limit: single-shot, `seconds` long, and precise (a coarse timer may fire up to
// 5 % late, which on a long limit is minutes). Not started.
void prepare(QTimer& timer, int seconds);

} // namespace time_limit
