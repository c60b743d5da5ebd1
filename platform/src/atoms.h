// The session's table of registered names: clipboard formats and window messages
// share it, as on Windows. Ids start at 0xC000 and follow the order of
// registration; names compare without case. The table outlives resets of the
// session, so ids kept in process-wide constants stay valid.
#pragma once

#include <kplatform/wintypes.h>

#include <string>

namespace kplatform {

// The id of the name, registering it on first use; 0 (last error set) for an
// empty name, one longer than 255 units, or a full table.
UINT registerAtomName(const std::u16string &name);

// The name as first registered; false for an id that is not registered.
bool atomName(UINT id, std::u16string &name);

} // namespace kplatform
