// The clock of the module's time-based caches and back-offs (user information,
// profession tags): milliseconds since the epoch. Tests pin or shift it to
// reach a boundary exactly; every other reader of time uses the system clock.
// Thread-safety: any thread.
#pragma once

#include <QtGlobal>

namespace fabro {

qint64 currentMSecsSinceEpoch();

namespace detail {
// From now on the clock answers `ms` (and stays there) ...
void setFixedClock(qint64 ms);
// ... or runs with the system clock shifted by the total of the offsets given.
void advanceClock(qint64 ms);
// Back to the system clock.
void resetClock();
} // namespace detail

} // namespace fabro
