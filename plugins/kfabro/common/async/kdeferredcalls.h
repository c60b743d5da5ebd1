// Deferred calls, timeouts and throttled calls on the calling thread's event loop.
//
// Every function here schedules `fn` on the thread that calls it, through a
// parentless fabro::KFunctionSingleSlot made on that thread: `fn` runs there,
// from that thread's Qt event loop, never inside the scheduling call, and the
// slot object deletes itself after the run. A thread that runs no event loop
// never runs `fn` and never releases the slot objects. An empty `fn` is skipped.
// Thread-safety: call from any thread with an event loop; each run belongs to
// the thread that scheduled it.
#pragma once

#include <functional>

class QObject;
class QTimer;

namespace fabro {

// A function that, at each call, schedules one more run of (a copy of) fn on
// the next event-loop pass of the calling thread; three calls, three runs, in order.
std::function<void()> makeDeferred(std::function<void()> fn);

// Runs fn once after ms milliseconds. It cannot be cancelled.
void setTimeout(int ms, std::function<void()> fn);

// Runs fn once after ms milliseconds (0 at least) on owner's thread, unless
// owner is gone by then: the timer is owner's child and goes with it. For
// objects that a pending call must not outlive (the module's code leaves when
// the host unloads it). Answers the timer, which the caller may stop.
QTimer *setOwnedTimeout(QObject *owner, int ms, std::function<void()> fn);

// Starts a single-shot timer that runs fn once after ms milliseconds (despite
// the name, not every ms milliseconds) and returns the timer's id.
int setInterval(int ms, std::function<void()> fn);

// The throttled call: calling the result while no run is pending schedules one
// run of fn ms milliseconds later; calls while a run is pending, and calls made
// by fn itself, do nothing. Copies of the result share that state. Meant for
// one thread (the state is a plain integer).
std::function<void()> makeIntervalStarter(std::function<void()> fn, int ms);

} // namespace fabro
