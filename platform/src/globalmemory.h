// Helpers over global memory for the rest of the layer (clipboard data, media).
#pragma once

#include <kplatform/winglobal.h>

#include <vector>

namespace kplatform {

// A new block holding a copy of `size` bytes, or null (last error set).
HGLOBAL globalFromBytes(const void *data, size_t size, UINT flags = GMEM_MOVEABLE | GMEM_DDESHARE);

// Whether the handle names a live block (fixed or moveable, discarded or not).
bool isGlobalHandle(HGLOBAL handle);

// A copy of the block's bytes; false for an unknown or discarded block.
bool globalBytes(HGLOBAL handle, std::vector<unsigned char> &bytes);

} // namespace kplatform
