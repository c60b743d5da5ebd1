// Enhanced and Windows metafiles: their bits, and the conversions the clipboard uses.
//
// Nothing here plays a metafile. The conversions follow what Windows does to keep
// a metafile intact across a round trip: a Windows metafile made from an enhanced
// one carries the enhanced bits in MFCOMMENT escape records ("WMFC" comments), and
// an enhanced metafile made from a Windows one carries the Windows bits in a
// GDICOMMENT_WINDOWS_METAFILE comment. Converting back recovers the original bits.
#include "metafiles.h"

#include "littleendian.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace kplatform {

namespace {

// Offsets read below this size, such as the frame at 24 and the signature at 40, are in bounds
// once isEnhMetaFileBits has accepted the data.
const size_t kEnhHeaderSize = 88; // EMR_HEADER up to and including szlMillimeters
const size_t kWinHeaderSize = 18; // METAHEADER
const WORD kMetaEscape = 0x0626;
const WORD kMetaSetMapMode = 0x0103;
const WORD kMetaSetWindowOrg = 0x020B;
const WORD kMetaSetWindowExt = 0x020C;
const WORD kMfComment = 0x000F;
const DWORD kWmfCommentIdentifier = 0x43464D57; // "WMFC"
const DWORD kWmfCommentType = 0x00000001;
const DWORD kWmfCommentVersion = 0x00010000;
// Bytes ahead of the payload in each WMFC comment: identifier, type and version (12), checksum
// (2), then flags, chunk count, chunk size, bytes remaining and total size (20). The reader's
// offsets 22 and 30 are the chunk size and the total, so writer and reader must change together.
const size_t kWmfCommentHeader = 34;
// A chunk plus its 34-byte header is 8226 bytes, which fits the 16-bit byte count of an escape
// record. A larger chunk must keep that sum within 65535.
const size_t kWmfChunk = 8192;
// The session's reference device: a 1920 by 1080 screen at 96 dots per inch.
const LONG kDeviceWidth = 1920;
const LONG kDeviceHeight = 1080;
// 1920 pixels at 96 per inch are 20 inches, or 508 mm; 1080 pixels are 11.25 inches, 285.75 mm,
// rounded to 286.
const LONG kDeviceWidthMm = 508;
const LONG kDeviceHeightMm = 286;

// Builds a metafile as a growing little-endian byte buffer. Sizes that are known only at the end
// are first written as zero and then overwritten in place by the patch methods.
class Writer
{
public:
    void word(WORD value)
    {
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    void dword(DWORD value)
    {
        word(static_cast<WORD>(value & 0xFFFF));
        word(static_cast<WORD>(value >> 16));
    }
    void append(const unsigned char *data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
    // Alignment is counted from the start of the whole buffer, not of the current record, so it
    // pads a record correctly only if that record itself began on such a boundary.
    void padTo(size_t alignment)
    {
        while (bytes.size() % alignment)
            bytes.push_back(0);
    }
    // Overwrites four bytes that must already have been written; it neither grows the buffer nor
    // checks the offset.
    void patchDword(size_t offset, DWORD value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    void patchWord(size_t offset, WORD value)
    {
        bytes[offset] = static_cast<unsigned char>(value & 0xFF);
        bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
    }

    std::vector<unsigned char> bytes;
};

// The 16-bit value that makes the words of the data, with it, sum to zero.
WORD checksum(const unsigned char *data, size_t size)
{
    // The sum wraps modulo 65536. For the words 1 and 2 it is 3, and the result is 0xFFFD, since 3
    // + 0xFFFD wraps to zero.
    WORD sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum = static_cast<WORD>(sum + readWord(data + i));
    // An odd last byte counts as the low half of a word whose high half is zero.
    if (size % 2)
        sum = static_cast<WORD>(sum + data[size - 1]);
    return static_cast<WORD>(0 - sum);
}

// The Windows metafile embedded in a GDICOMMENT_WINDOWS_METAFILE comment right
// after the header, if the enhanced metafile is such a wrapper.
bool embeddedWinMetaFile(const std::vector<unsigned char> &emf, std::vector<unsigned char> &wmf)
{
    // The caller must have passed emf through isEnhMetaFileBits, which makes this read valid and
    // keeps the header size within the data.
    const DWORD headerSize = readDword(emf.data() + 4);
    const size_t offset = headerSize;
    // The fixed part of the comment record takes 36 bytes: type, record size and data size, then
    // identifier, comment kind, version, checksum, flags and the size of the Windows metafile.
    if (offset + 36 > emf.size() || readDword(emf.data() + offset) != EMR_GDICOMMENT)
        return false;
    const unsigned char *record = emf.data() + offset;
    const DWORD recordSize = readDword(record + 4);
    const DWORD dataSize = readDword(record + 8);
    // The sizes nest: the record must fit in the file, and the data, which starts after 12 bytes,
    // must fit in the record. Together with the check on wmfSize this keeps the copy inside emf. A
    // 100-byte Windows metafile needs a data size of at least 124 and a record size of at least
    // 136.
    if (recordSize > emf.size() - offset || dataSize < 24 || 12 + size_t(dataSize) > recordSize ||
        readDword(record + 12) != GDICOMMENT_IDENTIFIER ||
        readDword(record + 16) != GDICOMMENT_WINDOWS_METAFILE)
        return false;
    const DWORD wmfSize = readDword(record + 32);
    if (size_t(wmfSize) + 24 > dataSize)
        return false;
    wmf.assign(record + 36, record + 36 + wmfSize);
    // wmf has been overwritten by now even if the result is false, so callers may use it only on
    // true.
    return isMetaFileBits(wmf.data(), wmf.size());
}

// The enhanced metafile carried in WMFC comment records, if there is one.
bool embeddedEnhMetaFile(const std::vector<unsigned char> &wmf, std::vector<unsigned char> &emf)
{
    // The header gives its own size in 16-bit words; the 9 that isMetaFileBits requires puts the
    // first record at byte 18.
    size_t offset = size_t(readWord(wmf.data() + 2)) * 2;
    std::vector<unsigned char> collected;
    DWORD expected = 0;
    bool found = false;
    // Six bytes are the least a record can have: a size in words as a DWORD, then the function
    // number.
    while (offset + 6 <= wmf.size()) {
        const size_t recordSize = size_t(readDword(wmf.data() + offset)) * 2;
        const WORD function = readWord(wmf.data() + offset + 4);
        // A size below 6 would keep the walk from advancing properly, and with 0 it would never
        // end. Stopping here is not yet a failure: the chunks collected so far are still judged
        // after the loop.
        if (recordSize < 6 || recordSize > wmf.size() - offset)
            break;
        if (function == 0)
            break;
        const unsigned char *params = wmf.data() + offset + 6;
        // Ten bytes precede the comment: the record's size and function (6), the escape number (2)
        // and the byte count (2). Escapes that are not WMFC comments are stepped over like other
        // records.
        if (function == kMetaEscape && recordSize >= 10 + kWmfCommentHeader &&
            readWord(params) == kMfComment) {
            const size_t byteCount = readWord(params + 2);
            const unsigned char *comment = params + 4;
            if (byteCount >= kWmfCommentHeader && 10 + byteCount <= recordSize &&
                readDword(comment) == kWmfCommentIdentifier && readDword(comment + 4) == kWmfCommentType) {
                const DWORD current = readDword(comment + 22);
                const DWORD total = readDword(comment + 30);
                // A chunk must lie within its own comment, and the chunks must agree on the total
                // size; otherwise the whole recovery is given up and the caller wraps the Windows
                // metafile instead.
                if (kWmfCommentHeader + current > byteCount || (found && total != expected))
                    return false;
                expected = total;
                found = true;
                // Chunks are joined in the order in which their records appear.
                collected.insert(collected.end(), comment + kWmfCommentHeader,
                                 comment + kWmfCommentHeader + current);
            }
        }
        offset += recordSize;
    }
    // A missing chunk shows up here as a collected size that differs from the announced total.
    if (!found || collected.size() != expected || !isEnhMetaFileBits(collected.data(), collected.size()))
        return false;
    // emf is assigned only on success, so a failed search leaves the caller's vector as it was.
    emf = std::move(collected);
    return true;
}

// The frame of a picture in 0.01 mm from a METAFILEPICT's mapping mode and extents.
SIZE frameOfPicture(const METAFILEPICT *picture)
{
    SIZE frame{0, 0};
    if (!picture)
        return frame;
    // Units of 0.01 mm per logical unit. A twip is 1/1440 inch and an inch is 2540 units, so 1440
    // twips give 2540; MM_TEXT takes a pixel as 1/96 inch, so 96 pixels give 2540 too.
    double scale = 0;
    switch (picture->mm) {
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
    case MM_HIMETRIC:
        scale = 1;
        break;
    case MM_LOMETRIC:
        scale = 10;
        break;
    case MM_LOENGLISH:
        scale = 25.4;
        break;
    case MM_HIENGLISH:
        scale = 2.54;
        break;
    case MM_TWIPS:
        scale = 2540.0 / 1440.0;
        break;
    case MM_TEXT:
        scale = 2540.0 / 96.0;
        break;
    // An unknown mapping mode yields the same empty frame as a null picture.
    default:
        return frame;
    }
    // Non-positive extents of the scalable modes only suggest an aspect ratio.
    const bool scalable = picture->mm == MM_ISOTROPIC || picture->mm == MM_ANISOTROPIC;
    if (scalable && (picture->xExt <= 0 || picture->yExt <= 0))
        return frame;
    // In the fixed modes the sign of an extent is dropped and only its length counts. Adding 0.5
    // before the cast rounds to nearest: 100 pixels are 2645.83 and become 2646.
    frame.cx = static_cast<LONG>(std::abs(picture->xExt) * scale + 0.5);
    frame.cy = static_cast<LONG>(std::abs(picture->yExt) * scale + 0.5);
    return frame;
}

} // namespace

// Gatekeeper for enhanced metafiles: the functions that read header fields at fixed offsets rely
// on it. It looks at the header alone and does not walk the records that follow.
bool isEnhMetaFileBits(const unsigned char *data, size_t size)
{
    if (!data || size < kEnhHeaderSize || readDword(data) != EMR_HEADER ||
        readDword(data + 40) != ENHMETA_SIGNATURE)
        return false;
    const DWORD headerSize = readDword(data + 4);
    // The header may be longer than 88 bytes because later fields are optional, but it has to fit
    // in the data and end on a DWORD boundary, where the next record starts.
    return headerSize >= kEnhHeaderSize && headerSize <= size && headerSize % 4 == 0;
}

bool isMetaFileBits(const unsigned char *data, size_t size)
{
    if (!data || size < kWinHeaderSize)
        return false;
    const WORD type = readWord(data);
    const WORD headerWords = readWord(data + 2);
    const WORD version = readWord(data + 4);
    // Type 1 is a metafile in memory and 2 one on disk. Requiring exactly 9 header words is what
    // lets the record walk begin at a known place.
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

SIZE enhMetaFileFrameSize(const std::vector<unsigned char> &emf)
{
    SIZE size{0, 0};
    if (!isEnhMetaFileBits(emf.data(), emf.size()))
        return size;
    // The frame is stored as left, top, right, bottom in 0.01 mm. The casts restore the sign, as a
    // frame may start at negative coordinates.
    const auto left = static_cast<LONG>(readDword(emf.data() + 24));
    const auto top = static_cast<LONG>(readDword(emf.data() + 28));
    const auto right = static_cast<LONG>(readDword(emf.data() + 32));
    const auto bottom = static_cast<LONG>(readDword(emf.data() + 36));
    size.cx = right - left;
    size.cy = bottom - top;
    return size;
}

// Returns the Windows metafile that emf wraps, if there is one, and then mapMode has no effect.
// Otherwise it builds a metafile that draws nothing itself but carries emf in WMFC comments, from
// which embeddedEnhMetaFile can rebuild it. Invalid input gives an empty vector.
std::vector<unsigned char> winMetaFileFromEnhMetaFile(const std::vector<unsigned char> &emf, int mapMode)
{
    if (!isEnhMetaFileBits(emf.data(), emf.size()))
        return {};
    std::vector<unsigned char> original;
    if (embeddedWinMetaFile(emf, original))
        return original;

    Writer out;
    out.word(1);      // in memory
    out.word(9);      // header words
    out.word(0x0300); // version
    out.dword(0);     // total words, patched below
    out.word(0);      // objects
    out.dword(0);     // largest record in words, patched below
    out.word(0);
    DWORD largest = 0;
    // Writes one record and keeps track of the largest for the header. The 3 words are the DWORD
    // size and the function, so setting the map mode, with one parameter, takes 4 words.
    const auto record = [&](WORD function, const std::vector<WORD> &params) {
        const DWORD words = 3 + static_cast<DWORD>(params.size());
        out.dword(words);
        out.word(function);
        for (WORD param : params)
            out.word(param);
        largest = std::max(largest, words);
    };
    // A mapMode of 0 leaves the record out.
    if (mapMode)
        record(kMetaSetMapMode, {static_cast<WORD>(mapMode)});

    const WORD sum = checksum(emf.data(), emf.size());
    // Rounds up: 20000 bytes make 3 chunks of 8192, 8192 and 3616 bytes, with 11808, 3616 and 0
    // bytes remaining after each.
    const DWORD chunks = static_cast<DWORD>((emf.size() + kWmfChunk - 1) / kWmfChunk);
    for (size_t offset = 0; offset < emf.size(); offset += kWmfChunk) {
        const size_t chunk = std::min(kWmfChunk, emf.size() - offset);
        const size_t byteCount = kWmfCommentHeader + chunk;
        // Record sizes are in words, so an odd byte count is rounded up, and padTo below adds the
        // matching byte. The byte count and chunk size stay unpadded, which keeps that byte out of
        // the recovered bits. A full chunk gives (10 + 8226 + 1) / 2 = 4118 words.
        const DWORD words = static_cast<DWORD>((6 + 4 + byteCount + 1) / 2);
        out.dword(words);
        out.word(kMetaEscape);
        out.word(kMfComment);
        out.word(static_cast<WORD>(byteCount));
        out.dword(kWmfCommentIdentifier);
        out.dword(kWmfCommentType);
        out.dword(kWmfCommentVersion);
        out.word(sum);
        out.dword(0); // flags
        out.dword(chunks);
        out.dword(static_cast<DWORD>(chunk));
        out.dword(static_cast<DWORD>(emf.size() - offset - chunk));
        out.dword(static_cast<DWORD>(emf.size()));
        out.append(emf.data() + offset, chunk);
        out.padTo(2);
        largest = std::max(largest, words);
    }
    // Only the two scalable modes need a window extent; in the others the mode itself fixes the
    // size of a logical unit.
    if (mapMode == MM_ANISOTROPIC || mapMode == MM_ISOTROPIC) {
        // The window spans the picture's frame in 0.01 mm, as a HIMETRIC-sized picture.
        const SIZE frame = enhMetaFileFrameSize(emf);
        record(kMetaSetWindowOrg, {0, 0});
        // Parameters are signed 16-bit values, so a frame of 50000 is held at 32767 and a negative
        // one becomes 0.
        const auto extent = [](LONG value) { return static_cast<WORD>(std::clamp<LONG>(value, 0, 0x7FFF)); };
        // Windows metafile records store parameters in reverse order of the GDI call, hence height
        // before width.
        record(kMetaSetWindowExt, {extent(frame.cy), extent(frame.cx)});
    }
    record(0x0000, {}); // META_EOF
    // The total at byte 6 and the largest record at byte 12 both count words and are known only
    // once the end record is written.
    out.patchDword(6, static_cast<DWORD>(out.bytes.size() / 2));
    out.patchDword(12, largest);
    return out.bytes;
}

// The reverse conversion: recovers the enhanced metafile carried in WMFC comments, ignoring
// picture, or else wraps the Windows bits in a header, one comment and an end record. The picture,
// which may be null, supplies only the frame and bounds.
std::vector<unsigned char> enhMetaFileFromWinMetaFile(const std::vector<unsigned char> &wmf,
                                                      const METAFILEPICT *picture)
{
    if (!isMetaFileBits(wmf.data(), wmf.size()))
        return {};
    std::vector<unsigned char> original;
    if (embeddedEnhMetaFile(wmf, original))
        return original;

    const SIZE frame = frameOfPicture(picture);
    // Converts 0.01 mm to pixels at 96 per inch: a frame of 2540 is 96 pixels wide, and its
    // inclusive bounds run from 0 to 95.
    const LONG widthPixels = static_cast<LONG>(frame.cx * 96.0 / 2540.0 + 0.5);
    const LONG heightPixels = static_cast<LONG>(frame.cy * 96.0 / 2540.0 + 0.5);

    Writer out;
    out.dword(EMR_HEADER);
    out.dword(static_cast<DWORD>(kEnhHeaderSize));
    // Bounds in device pixels are inclusive; an empty picture has bounds (0, 0, -1, -1).
    out.dword(0);
    out.dword(0);
    out.dword(static_cast<DWORD>(widthPixels - 1));
    out.dword(static_cast<DWORD>(heightPixels - 1));
    out.dword(0);
    out.dword(0);
    out.dword(static_cast<DWORD>(frame.cx));
    out.dword(static_cast<DWORD>(frame.cy));
    out.dword(ENHMETA_SIGNATURE);
    out.dword(0x00010000); // version
    out.dword(0);          // bytes, patched below
    out.dword(3);          // records: header, comment, end
    out.word(1);           // handles (the first is reserved)
    out.word(0);
    out.dword(0); // description
    out.dword(0);
    out.dword(0); // palette entries
    out.dword(static_cast<DWORD>(kDeviceWidth));
    out.dword(static_cast<DWORD>(kDeviceHeight));
    out.dword(static_cast<DWORD>(kDeviceWidthMm));
    out.dword(static_cast<DWORD>(kDeviceHeightMm));

    const size_t commentStart = out.bytes.size();
    out.dword(EMR_GDICOMMENT);
    out.dword(0); // record size, patched below
    // The data size counts the 24 bytes of fields from the identifier on plus the Windows bits,
    // but not the padding.
    out.dword(static_cast<DWORD>(24 + wmf.size()));
    out.dword(GDICOMMENT_IDENTIFIER);
    out.dword(GDICOMMENT_WINDOWS_METAFILE);
    out.dword(readWord(wmf.data() + 4)); // the Windows metafile's version
    out.dword(checksum(wmf.data(), wmf.size()));
    out.dword(0); // flags
    out.dword(static_cast<DWORD>(wmf.size()));
    out.append(wmf.data(), wmf.size());
    out.padTo(4);
    // Unlike the data size, the record size includes the padding, so that the next record is found
    // on a DWORD boundary. For 50 bytes of Windows bits the data size is 74 and the record size
    // 88.
    out.patchDword(commentStart + 4, static_cast<DWORD>(out.bytes.size() - commentStart));

    out.dword(EMR_EOF);
    out.dword(20);
    out.dword(0);  // palette entries
    out.dword(16); // offset of the (empty) palette
    out.dword(20); // size of this record again
    // Byte 48 of the header holds the size of the whole file, so this must come after the end
    // record.
    out.patchDword(48, static_cast<DWORD>(out.bytes.size()));
    return out.bytes;
}

} // namespace kplatform

using namespace kplatform;

namespace {

// The two metafile kinds keep their bits alike: one way in and one way out.
template <typename Object> HGDIOBJ insertMetafileBits(const BYTE *bits, UINT size, bool valid)
{
    // The caller runs the check for its own kind of metafile. Both checks refuse a null pointer,
    // so bits can be read below.
    if (!valid) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto metafile = std::make_shared<Object>();
    // The object keeps its own copy, so the caller's buffer may be released afterwards.
    metafile->bits.assign(bits, bits + size);
    return insertGdiObject(metafile);
}

// Windows' rule: a null buffer asks for the size; too small a buffer gets nothing.
template <typename Object> UINT copyMetafileBits(HGDIOBJ handle, UINT bufferSize, void *buffer)
{
    auto metafile = lookupGdiObjectAs<Object>(handle);
    if (!metafile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const UINT size = static_cast<UINT>(metafile->bits.size());
    if (!buffer)
        return size;
    if (bufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, metafile->bits.data(), size);
    return size;
}

} // namespace

HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT nSize, const BYTE *pb)
{
    return static_cast<HENHMETAFILE>(
        insertMetafileBits<EnhMetaFileObject>(pb, nSize, isEnhMetaFileBits(pb, nSize)));
}

UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData)
{
    return copyMetafileBits<EnhMetaFileObject>(hEMF, nSize, lpData);
}

UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize, LPENHMETAHEADER lpEnhMetaHeader)
{
    auto metafile = lookupGdiObjectAs<EnhMetaFileObject>(hemf);
    if (!metafile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The header record can be shorter or longer than the ENHMETAHEADER structure; the smaller of
    // the two is what can be copied. The size field is readable because bits were checked before
    // being stored.
    const size_t recordSize = std::min<size_t>(readDword(metafile->bits.data() + 4), sizeof(ENHMETAHEADER));
    if (!lpEnhMetaHeader)
        return static_cast<UINT>(recordSize);
    // A short buffer is not an error here, unlike in copyMetafileBits: it receives as much of the
    // header as fits.
    const size_t count = std::min<size_t>(nSize, recordSize);
    // Clearing first gives fields absent from a short header the value zero. With an 88-byte
    // header and nSize 108, the last 20 bytes stay zero and 88 is returned.
    std::memset(lpEnhMetaHeader, 0, std::min<size_t>(nSize, sizeof(ENHMETAHEADER)));
    std::memcpy(lpEnhMetaHeader, metafile->bits.data(), count);
    return static_cast<UINT>(count);
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE hmf)
{
    if (!removeGdiObject(hmf, OBJ_ENHMETAFILE)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMETAFILE WINAPI SetMetaFileBitsEx(UINT cbBuffer, const BYTE *lpData)
{
    return static_cast<HMETAFILE>(
        insertMetafileBits<MetaFileObject>(lpData, cbBuffer, isMetaFileBits(lpData, cbBuffer)));
}

UINT WINAPI GetMetaFileBitsEx(HMETAFILE hMF, UINT cbBuffer, LPVOID lpData)
{
    return copyMetafileBits<MetaFileObject>(hMF, cbBuffer, lpData);
}

BOOL WINAPI DeleteMetaFile(HMETAFILE hmf)
{
    if (!removeGdiObject(hmf, OBJ_METAFILE)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

UINT WINAPI GetWinMetaFileBits(HENHMETAFILE hemf, UINT cbData16, LPBYTE pData16, INT iMapMode, HDC)
{
    auto metafile = lookupGdiObjectAs<EnhMetaFileObject>(hemf);
    if (!metafile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The mapping modes are numbered consecutively from MM_TEXT to MM_ANISOTROPIC, so a range
    // check suffices. It also means that the converter's case for mode 0 is not reached from here.
    if (iMapMode < MM_TEXT || iMapMode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The conversion runs in full even when only the size is asked for, because the size depends
    // on whether emf wraps a Windows metafile. The device context is not used.
    const std::vector<unsigned char> wmf = winMetaFileFromEnhMetaFile(metafile->bits, iMapMode);
    const UINT size = static_cast<UINT>(wmf.size());
    if (!pData16)
        return size;
    if (cbData16 < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(pData16, wmf.data(), size);
    return size;
}

HENHMETAFILE WINAPI SetWinMetaFileBits(UINT nSize, const BYTE *lpMeta16Data, HDC, const METAFILEPICT *lpMFP)
{
    // This has to come before the vector is built from the pointer, since it also refuses null.
    if (!isMetaFileBits(lpMeta16Data, nSize)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const std::vector<unsigned char> emf =
        enhMetaFileFromWinMetaFile(std::vector<unsigned char>(lpMeta16Data, lpMeta16Data + nSize), lpMFP);
    // Goes through the public setter so that the result is checked and stored like any other
    // enhanced metafile.
    return SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
}

HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE hEnh, LPCWSTR lpFileName)
{
    auto metafile = lookupGdiObjectAs<EnhMetaFileObject>(hEnh);
    if (!metafile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only copies in memory are supported; a file name is refused after the handle has been
    // checked.
    if (lpFileName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto copy = std::make_shared<EnhMetaFileObject>();
    // Copies the bytes, so that the two handles can be deleted independently.
    copy->bits = metafile->bits;
    return static_cast<HENHMETAFILE>(insertGdiObject(copy));
}

HMETAFILE WINAPI CopyMetaFileW(HMETAFILE hmfSrc, LPCWSTR lpszFile)
{
    auto metafile = lookupGdiObjectAs<MetaFileObject>(hmfSrc);
    if (!metafile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (lpszFile) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto copy = std::make_shared<MetaFileObject>();
    copy->bits = metafile->bits;
    return static_cast<HMETAFILE>(insertGdiObject(copy));
}

HMETAFILE WINAPI CopyMetaFileA(HMETAFILE hmfSrc, LPCSTR lpszFile)
{
    // Refusing a name first means no ANSI string ever needs converting: the wide version is called
    // with null. With both a name and a bad handle, the error is therefore ERROR_NOT_SUPPORTED.
    if (lpszFile) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CopyMetaFileW(hmfSrc, nullptr);
}
