// Services of the suite's core library that the module's COM objects and
// clipboard code use: the fast allocator, the in-memory stream and the
// clipboard format names.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <khost/khostglobal.h>

#include <windows.h>
#include <objidl.h>

#include <cstddef>

// Memory for a COM object of `size` bytes; null when none can be had. Give it
// back with _XFastDeallocate and the same size.
KHOST_API void *_XFastAllocate(std::size_t size);
KHOST_API void _XFastDeallocate(void *memory, std::size_t size);

// A new, empty, growable in-memory stream positioned at 0; the caller holds
// its one reference. E_INVALIDARG for a null out pointer, E_OUTOFMEMORY when
// no memory can be had (then *stream is null).
KHOST_API HRESULT _XCreateFastStreamSpecial(IStream **stream);

// The name of a clipboard format: the standard formats by the names of their
// constants ("CF_DIB" for 8), registered formats by their registered names.
// S_OK with a BSTR the caller frees with SysFreeString; DV_E_FORMATETC (and a
// null name) for an id that is neither; E_INVALIDARG for a null out pointer.
KHOST_API HRESULT _vmo_GetClipboardFormatName(UINT format, BSTR *name);
