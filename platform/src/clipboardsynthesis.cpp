// Formats the clipboard makes from others, as Windows makes them.
//
// Text: CF_UNICODETEXT, CF_TEXT and CF_OEMTEXT from each other. Both 8-bit
// code pages of this platform are UTF-8 (code page 65001), so CF_TEXT and
// CF_OEMTEXT hold the same bytes; bytes that are not UTF-8 become U+FFFD.
// Bitmaps: CF_DIB, CF_DIBV5 and CF_BITMAP from each other (see dib.h).
// Metafiles: CF_ENHMETAFILE and CF_METAFILEPICT from each other (see metafiles.h).
#include "clipboard.h"
#include "dib.h"
#include "globalmemory.h"
#include "metafiles.h"

#include <windows.h>

#include <QString>

#include <algorithm>
#include <cstring>

namespace kplatform {

namespace {

const UINT kMemoryFlags = GMEM_MOVEABLE | GMEM_DDESHARE;

bool isTextFormat(UINT format)
{
    return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT;
}

// The text of a block up to its first NUL (or its end, when it has none).
bool wideText(HANDLE data, std::u16string &text)
{
    std::vector<unsigned char> bytes;
    if (!globalBytes(data, bytes))
        return false;
    text.resize(bytes.size() / 2);
    std::memcpy(&text[0], bytes.data(), text.size() * 2);
    text.resize(std::find(text.begin(), text.end(), u'\0') - text.begin());
    return true;
}

bool narrowText(HANDLE data, std::string &text)
{
    std::vector<unsigned char> bytes;
    if (!globalBytes(data, bytes))
        return false;
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    text.assign(bytes.begin(), end);
    return true;
}

HANDLE synthesizeText(UINT target, UINT source, HANDLE sourceData)
{
    if (target == CF_UNICODETEXT) {
        std::string narrow;
        if (!narrowText(sourceData, narrow))
            return nullptr;
        const std::u16string wide =
            QString::fromUtf8(narrow.data(), static_cast<int>(narrow.size())).toStdU16String();
        return globalFromBytes(wide.c_str(), (wide.size() + 1) * sizeof(char16_t), kMemoryFlags);
    }
    std::string narrow;
    if (source == CF_UNICODETEXT) {
        std::u16string wide;
        if (!wideText(sourceData, wide))
            return nullptr;
        const QByteArray utf8 = QString::fromStdU16String(wide).toUtf8();
        narrow.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    } else if (!narrowText(sourceData, narrow)) {
        return nullptr;
    }
    return globalFromBytes(narrow.c_str(), narrow.size() + 1, kMemoryFlags);
}

HANDLE synthesizeBitmap(UINT target, UINT source, HANDLE sourceData)
{
    if (source == CF_BITMAP) {
        const std::vector<unsigned char> dib =
            packedDibFromBitmap(static_cast<HBITMAP>(sourceData), target == CF_DIBV5);
        return dib.empty() ? nullptr : globalFromBytes(dib.data(), dib.size(), kMemoryFlags);
    }
    std::vector<unsigned char> bytes;
    if (!globalBytes(sourceData, bytes))
        return nullptr;
    if (target == CF_BITMAP)
        return bitmapFromPackedDib(bytes.data(), bytes.size());
    const std::vector<unsigned char> dib = convertPackedDib(bytes.data(), bytes.size(), target == CF_DIBV5);
    return dib.empty() ? nullptr : globalFromBytes(dib.data(), dib.size(), kMemoryFlags);
}

HANDLE synthesizeMetaFile(UINT target, HANDLE sourceData)
{
    if (target == CF_METAFILEPICT) {
        auto emf = lookupGdiObjectAs<EnhMetaFileObject>(sourceData);
        if (!emf)
            return nullptr;
        const std::vector<unsigned char> wmf = winMetaFileFromEnhMetaFile(emf->bits, MM_ANISOTROPIC);
        const HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data());
        if (!metafile)
            return nullptr;
        const SIZE frame = enhMetaFileFrameSize(emf->bits);
        METAFILEPICT picture{MM_ANISOTROPIC, frame.cx, frame.cy, metafile};
        HANDLE block = globalFromBytes(&picture, sizeof(picture), kMemoryFlags);
        if (!block)
            DeleteMetaFile(metafile);
        return block;
    }
    std::vector<unsigned char> bytes;
    if (!globalBytes(sourceData, bytes) || bytes.size() < sizeof(METAFILEPICT))
        return nullptr;
    METAFILEPICT picture;
    std::memcpy(&picture, bytes.data(), sizeof(picture));
    auto wmf = lookupGdiObjectAs<MetaFileObject>(picture.hMF);
    if (!wmf)
        return nullptr;
    const std::vector<unsigned char> emf = enhMetaFileFromWinMetaFile(wmf->bits, &picture);
    return SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
}

} // namespace

ClipboardHandleKind clipboardHandleKind(UINT format)
{
    switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
        return ClipboardHandleKind::Bitmap;
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
        return ClipboardHandleKind::EnhMetaFile;
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
        return ClipboardHandleKind::MetaFilePicture;
    case CF_PALETTE:
        return ClipboardHandleKind::Palette;
    case CF_OWNERDISPLAY:
        return ClipboardHandleKind::None;
    default:
        break;
    }
    if (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST)
        return ClipboardHandleKind::Private;
    if (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST)
        return ClipboardHandleKind::GdiObject;
    return ClipboardHandleKind::Memory;
}

bool isClipboardHandleValid(UINT format, HANDLE data)
{
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Memory:
    case ClipboardHandleKind::MetaFilePicture:
        return isGlobalHandle(data);
    case ClipboardHandleKind::Bitmap:
        return lookupGdiObjectAs<BitmapObject>(data) != nullptr;
    case ClipboardHandleKind::EnhMetaFile:
        return lookupGdiObjectAs<EnhMetaFileObject>(data) != nullptr;
    case ClipboardHandleKind::Palette:
    case ClipboardHandleKind::GdiObject:
        return lookupGdiObject(data) != nullptr;
    case ClipboardHandleKind::Private:
    case ClipboardHandleKind::None:
        return true;
    }
    return false;
}

void releaseClipboardData(UINT format, HANDLE data)
{
    if (!data)
        return;
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Memory:
        GlobalFree(data);
        break;
    case ClipboardHandleKind::MetaFilePicture: {
        std::vector<unsigned char> bytes;
        if (globalBytes(data, bytes) && bytes.size() >= sizeof(METAFILEPICT)) {
            METAFILEPICT picture;
            std::memcpy(&picture, bytes.data(), sizeof(picture));
            DeleteMetaFile(picture.hMF);
        }
        GlobalFree(data);
        break;
    }
    case ClipboardHandleKind::Bitmap:
    case ClipboardHandleKind::Palette:
    case ClipboardHandleKind::GdiObject:
        DeleteObject(data);
        break;
    case ClipboardHandleKind::EnhMetaFile:
        DeleteEnhMetaFile(static_cast<HENHMETAFILE>(data));
        break;
    case ClipboardHandleKind::Private:
    case ClipboardHandleKind::None:
        break;
    }
}

HANDLE synthesizeClipboardData(UINT target, UINT source, HANDLE sourceData)
{
    if (!sourceData)
        return nullptr;
    if (isTextFormat(target))
        return synthesizeText(target, source, sourceData);
    if (target == CF_DIB || target == CF_DIBV5 || target == CF_BITMAP)
        return synthesizeBitmap(target, source, sourceData);
    if (target == CF_ENHMETAFILE || target == CF_METAFILEPICT)
        return synthesizeMetaFile(target, sourceData);
    return nullptr;
}

} // namespace kplatform
