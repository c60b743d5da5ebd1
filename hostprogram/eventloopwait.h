// Waiting in the host program: the user-interface thread keeps running its
// event loop while it waits, because the module answers from it (window
// procedures, timers, queued calls) and the simulated programs send to it.
#pragma once

#include <functional>

// Runs the calling thread's event loop until `condition` holds or `timeoutMs`
// passes; returns whether it holds.
bool runEventsUntil(const std::function<bool()> &condition, int timeoutMs);

// Runs the event loop for `ms` milliseconds: the margin within which something
// expected NOT to happen would have shown.
void runEventsFor(int ms);
