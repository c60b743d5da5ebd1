// The part of GDI that the clipboard and bitmap conversions need: bitmaps
// (device-dependent ones and DIB sections, made from and turned into
// device-independent bitmaps), memory device contexts to hold them, palettes,
// enhanced metafiles and Windows metafiles, and the structures of their bits.
//
// A device-dependent bitmap here is compatible with the one screen of the
// session: 32 bits per pixel, bytes blue, green, red, unused. Its rows run top
// down and are padded to 2 bytes (GetBitmapBits); the rows of a DIB run bottom
// up unless the height is negative and are padded to 4 bytes. A DIB section
// keeps its bits in DIB order at an address the caller may write through.
// Nothing here draws: DCs select bitmaps and palettes, and metafile bits are
// kept as given.
#pragma once

#include <kplatform/wintypes.h>

typedef void *HGDIOBJ;
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HENHMETAFILE);
DECLARE_HANDLE(HMETAFILE);
typedef HANDLE HMETAFILEPICT;

typedef struct tagBITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagRGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef LONG FXPT2DOT30;

typedef struct tagCIEXYZ
{
    FXPT2DOT30 ciexyzX;
    FXPT2DOT30 ciexyzY;
    FXPT2DOT30 ciexyzZ;
} CIEXYZ;

typedef struct tagCIEXYZTRIPLE
{
    CIEXYZ ciexyzRed;
    CIEXYZ ciexyzGreen;
    CIEXYZ ciexyzBlue;
} CIEXYZTRIPLE;

typedef struct
{
    DWORD bV5Size;
    LONG bV5Width;
    LONG bV5Height;
    WORD bV5Planes;
    WORD bV5BitCount;
    DWORD bV5Compression;
    DWORD bV5SizeImage;
    LONG bV5XPelsPerMeter;
    LONG bV5YPelsPerMeter;
    DWORD bV5ClrUsed;
    DWORD bV5ClrImportant;
    DWORD bV5RedMask;
    DWORD bV5GreenMask;
    DWORD bV5BlueMask;
    DWORD bV5AlphaMask;
    DWORD bV5CSType;
    CIEXYZTRIPLE bV5Endpoints;
    DWORD bV5GammaRed;
    DWORD bV5GammaGreen;
    DWORD bV5GammaBlue;
    DWORD bV5Intent;
    DWORD bV5ProfileData;
    DWORD bV5ProfileSize;
    DWORD bV5Reserved;
} BITMAPV5HEADER, *LPBITMAPV5HEADER, *PBITMAPV5HEADER;

typedef struct _RECTL
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *PRECTL, *LPRECTL;

typedef SIZE SIZEL;

typedef struct tagMETAFILEPICT
{
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

typedef struct tagENHMETAHEADER
{
    DWORD iType;
    DWORD nSize;
    RECTL rclBounds;
    RECTL rclFrame;
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;
    SIZEL szlMillimeters;
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
} ENHMETAHEADER, *PENHMETAHEADER, *LPENHMETAHEADER;

#pragma pack(push, 2)
typedef struct tagMETAHEADER
{
    WORD mtType;
    WORD mtHeaderSize;
    WORD mtVersion;
    DWORD mtSize;
    WORD mtNoObjects;
    DWORD mtMaxRecord;
    WORD mtNoParameters;
} METAHEADER, *PMETAHEADER, *LPMETAHEADER;
#pragma pack(pop)

typedef struct tagPALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE
{
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

typedef struct tagDIBSECTION
{
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#define CBM_INIT 0x04L

// GetDeviceCaps
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104

#define LCS_CALIBRATED_RGB 0x00000000L
#define LCS_sRGB 0x73524742L
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20L
#define LCS_GM_BUSINESS 0x00000001L
#define LCS_GM_GRAPHICS 0x00000002L
#define LCS_GM_IMAGES 0x00000004L
#define LCS_GM_ABS_COLORIMETRIC 0x00000008L

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_ENHMETAFILE 13

#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

#define ENHMETA_SIGNATURE 0x464D4520u
#define EMR_HEADER 1
#define EMR_EOF 14
#define EMR_GDICOMMENT 70
#define GDICOMMENT_IDENTIFIER 0x43494447u
#define GDICOMMENT_WINDOWS_METAFILE 0x80000001u

KPLATFORM_EXTERN_C
{

    // Planes must be 1 and the depth 1, 24 or 32 bits. The bits, when given, are
    // rows top down padded to 2 bytes, as GetBitmapBits returns them. A zero width
    // or height gives the shared 1-by-1 monochrome bitmap, which DeleteObject leaves alone.
    KPLATFORM_API HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                              const void *lpBits);
    KPLATFORM_API LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
    KPLATFORM_API LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void *pvBits);
    KPLATFORM_API int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
    KPLATFORM_API DWORD WINAPI GetObjectType(HGDIOBJ h);
    // Deletes bitmaps and palettes; metafiles go with DeleteEnhMetaFile and
    // DeleteMetaFile, DCs with DeleteDC and ReleaseDC. A bitmap selected into a DC
    // is not deleted (FALSE) until the DC lets it go.
    KPLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ ho);

    // A bitmap of the DC's format: the screen's for a screen DC, that of the bitmap
    // selected into a memory DC (a fresh memory DC holds a monochrome one; a DIB
    // section gives a DIB section). A zero size gives the stock 1-by-1 bitmap.
    KPLATFORM_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
    // Uncompressed or BI_BITFIELDS DIBs (BITMAPINFOHEADER, V4 or V5 header); the
    // bits are zeroed and stay at *ppvBits for the bitmap's life. Sections of a
    // file mapping (hSection) are not supported.
    KPLATFORM_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits,
                                                  HANDLE hSection, DWORD offset);
    // A bitmap compatible with hdc (monochrome for a null hdc), with CBM_INIT set
    // from the DIB as SetDIBits sets it.
    KPLATFORM_API HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit,
                                                const void *pjBits, const BITMAPINFO *pbmi, UINT iUsage);
    // Scan lines are counted from the bottom of a bottom-up DIB and from the top of
    // a top-down one. With null bits and biBitCount 0 only the header is filled
    // (the bitmap's own format); otherwise the colour table (or the masks) too.
    KPLATFORM_API int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                                       LPBITMAPINFO lpbmi, UINT usage);
    KPLATFORM_API int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits,
                                       const BITMAPINFO *lpbmi, UINT ColorUse);

    // Memory DCs hold one bitmap (first the stock monochrome one) and one palette;
    // a bitmap is selected into one DC at a time.
    KPLATFORM_API HDC WINAPI CreateCompatibleDC(HDC hdc);
    KPLATFORM_API BOOL WINAPI DeleteDC(HDC hdc);
    // Bitmaps into memory DCs; the previous one is returned. Palettes go with SelectPalette.
    KPLATFORM_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
    KPLATFORM_API HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
    KPLATFORM_API HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
    KPLATFORM_API int WINAPI GetDeviceCaps(HDC hdc, int index);

    // Enhanced metafiles. The bits must begin with an EMR_HEADER record with the EMF signature.
    KPLATFORM_API HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT nSize, const BYTE *pb);
    KPLATFORM_API UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE hEMF, UINT nSize, LPBYTE lpData);
    KPLATFORM_API UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE hemf, UINT nSize,
                                                   LPENHMETAHEADER lpEnhMetaHeader);
    KPLATFORM_API BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE hmf);
    // A copy in memory (a null file name); copying into a file is not supported.
    KPLATFORM_API HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE hEnh, LPCWSTR lpFileName);

    // Windows metafiles. The bits must begin with a METAHEADER.
    KPLATFORM_API HMETAFILE WINAPI SetMetaFileBitsEx(UINT cbBuffer, const BYTE *lpData);
    KPLATFORM_API UINT WINAPI GetMetaFileBitsEx(HMETAFILE hMF, UINT cbBuffer, LPVOID lpData);
    KPLATFORM_API BOOL WINAPI DeleteMetaFile(HMETAFILE hmf);
    KPLATFORM_API HMETAFILE WINAPI CopyMetaFileW(HMETAFILE hmfSrc, LPCWSTR lpszFile);
    KPLATFORM_API HMETAFILE WINAPI CopyMetaFileA(HMETAFILE hmfSrc, LPCSTR lpszFile);

    // Logical palettes: GetObjectW gives their entry count (a WORD).
    KPLATFORM_API HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal);
    KPLATFORM_API UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                                                LPPALETTEENTRY pPalEntries);

    // Conversions between the two, as the clipboard makes them: the Windows metafile
    // carries the enhanced metafile in comment records, and an enhanced metafile made
    // from a Windows metafile carries it in a GDICOMMENT_WINDOWS_METAFILE comment, so
    // that converting back gives the original bits. Drawing records are not translated.
    KPLATFORM_API UINT WINAPI GetWinMetaFileBits(HENHMETAFILE hemf, UINT cbData16, LPBYTE pData16,
                                                 INT iMapMode, HDC hdcRef);
    KPLATFORM_API HENHMETAFILE WINAPI SetWinMetaFileBits(UINT nSize, const BYTE *lpMeta16Data, HDC hdcRef,
                                                         const METAFILEPICT *lpMFP);

} // extern "C"
