// What the clipboard knows of its formats, for the rest of the layer (the OLE
// clipboard hands out media by these kinds).
#pragma once

#include <kplatform/winclipboard.h>
#include <kplatform/wingdi.h>

namespace kplatform {

// The kind of handle the clipboard holds for a format.
enum class ClipboardHandleKind
{
    Memory,          // global memory (text, CF_DIB, CF_HDROP, registered formats, ...)
    Bitmap,          // HBITMAP (CF_BITMAP, CF_DSPBITMAP)
    EnhMetaFile,     // HENHMETAFILE (CF_ENHMETAFILE, CF_DSPENHMETAFILE)
    MetaFilePicture, // global memory holding a METAFILEPICT (CF_METAFILEPICT, CF_DSPMETAFILEPICT)
    Palette,         // HPALETTE (CF_PALETTE)
    GdiObject,       // any GDI object (CF_GDIOBJFIRST .. CF_GDIOBJLAST)
    Private,         // the owner's own value, never freed (CF_PRIVATEFIRST .. CF_PRIVATELAST)
    None,            // no data (CF_OWNERDISPLAY)
};

ClipboardHandleKind clipboardHandleKind(UINT format);

// Whether a handle is of the kind the format needs (private values always are).
bool isClipboardHandleValid(UINT format, HANDLE data);

// Frees clipboard data of the format, as EmptyClipboard does.
void releaseClipboardData(UINT format, HANDLE data);

// Makes `target` from the data of `source` (the formats of one family: text,
// bitmap or metafile); null when the source data cannot be converted.
HANDLE synthesizeClipboardData(UINT target, UINT source, HANDLE sourceData);

} // namespace kplatform
