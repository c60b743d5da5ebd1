/*
 * Supplies raw object memory, in-memory streams and clipboard format names on top of operator new
 * and the Windows API. Failures come back as null or an HRESULT. The two functions with an out
 * pointer refuse a null one and clear it before doing anything else, so a failed call leaves null
 * behind.
 */
#include "kxfastalloc.h"

#include <new>

namespace {

// The names Windows gives the standard formats' constants.
const char16_t *standardFormatName(UINT format)
{
    switch (format) {
    case CF_TEXT: return u"CF_TEXT";
    case CF_BITMAP: return u"CF_BITMAP";
    case CF_METAFILEPICT: return u"CF_METAFILEPICT";
    case CF_SYLK: return u"CF_SYLK";
    case CF_DIF: return u"CF_DIF";
    case CF_TIFF: return u"CF_TIFF";
    case CF_OEMTEXT: return u"CF_OEMTEXT";
    case CF_DIB: return u"CF_DIB";
    case CF_PALETTE: return u"CF_PALETTE";
    case CF_PENDATA: return u"CF_PENDATA";
    case CF_RIFF: return u"CF_RIFF";
    case CF_WAVE: return u"CF_WAVE";
    case CF_UNICODETEXT: return u"CF_UNICODETEXT";
    case CF_ENHMETAFILE: return u"CF_ENHMETAFILE";
    case CF_HDROP: return u"CF_HDROP";
    case CF_LOCALE: return u"CF_LOCALE";
    case CF_DIBV5: return u"CF_DIBV5";
    case CF_OWNERDISPLAY: return u"CF_OWNERDISPLAY";
    case CF_DSPTEXT: return u"CF_DSPTEXT";
    case CF_DSPBITMAP: return u"CF_DSPBITMAP";
    case CF_DSPMETAFILEPICT: return u"CF_DSPMETAFILEPICT";
    case CF_DSPENHMETAFILE: return u"CF_DSPENHMETAFILE";
    // Null sends the caller on to the registered formats.
    default: return nullptr;
    }
}

} // namespace

void *_XFastAllocate(std::size_t size)
{
    // The nothrow form returns null instead of throwing; a size of 0 still gives a pointer that
    // must be released.
    return ::operator new(size, std::nothrow);
}

void _XFastDeallocate(void *memory, std::size_t /*size*/)
{
    ::operator delete(memory);
}

HRESULT _XCreateFastStreamSpecial(IStream **stream)
{
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    // The null handle lets the stream allocate its own memory, and TRUE frees that memory with the
    // last reference.
    const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream);
    return SUCCEEDED(hr) ? S_OK : E_OUTOFMEMORY;
}

HRESULT _vmo_GetClipboardFormatName(UINT format, BSTR *name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    if (const char16_t *standard = standardFormatName(format)) {
        *name = SysAllocString(standard);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // Registered names are at most 255 units long.
    WCHAR buffer[256];
    // The 256 units include the terminator, but the returned length does not; zero means that no
    // name was found.
    const int length = GetClipboardFormatNameW(format, buffer, 256);
    if (length <= 0)
        return DV_E_FORMATETC;
    *name = SysAllocStringLen(buffer, static_cast<UINT>(length));
    return *name ? S_OK : E_OUTOFMEMORY;
}
