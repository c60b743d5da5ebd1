// What the clipboard knows of its formats, for the rest of the layer (the OLE
// clipboard hands out media by these kinds).
#pragma once

#include <kplatform/winclipboard.h>
#include <kplatform/wingdi.h>

#include <cstdint>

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

// While an object of this class lives, SetClipboardData on this thread fills the
// formats the owner offered by delayed rendering without the clipboard being open
// and without a change of the content, as an owner answering WM_RENDERFORMAT does.
class ClipboardRenderingScope
{
public:
    ClipboardRenderingScope();
    ~ClipboardRenderingScope();
    ClipboardRenderingScope(const ClipboardRenderingScope &) = delete;
    ClipboardRenderingScope &operator=(const ClipboardRenderingScope &) = delete;
};

// Steps whenever the clipboard's entries are thrown away (EmptyClipboard, reset):
// content described at one generation is still the clipboard's while it holds.
uint64_t clipboardGeneration();

} // namespace kplatform
