// File version resources of the Windows version API.
//
// A file's version resource is the version record that the build embeds in each
// of our ELF files (the section ".kfabro.version", written by the CMake function
// kfabro_embed_version_record). GetFileVersionInfoW hands it out as a Windows
// VS_VERSIONINFO block: the root "VS_VERSION_INFO" with its VS_FIXEDFILEINFO, a
// "StringFileInfo" with one string table per "llllcccc" key, and a "VarFileInfo"
// whose "Translation" value lists the (language, code page) pairs. VerQueryValueW
// reads such a block exactly as on Windows. Files without a record (or not ELF)
// have no version resource.
#pragma once

#include <kplatform/wintypes.h>

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

typedef struct tagVS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

KPLATFORM_EXTERN_C
{

    // The size in bytes of the file's version block, 0 when it has none
    // (ERROR_RESOURCE_TYPE_NOT_FOUND) or cannot be read (ERROR_FILE_NOT_FOUND).
    // *lpdwHandle, when given, is set to 0.
    KPLATFORM_API DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);

    // Copies the file's version block into lpData. dwHandle is ignored, as on
    // Windows. Unlike Windows, a buffer smaller than the block fails with
    // ERROR_INSUFFICIENT_BUFFER instead of receiving a cut block, because
    // VerQueryValueW has no length to check a cut block against.
    KPLATFORM_API BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                                  LPVOID lpData);

    // Finds a value in a block from GetFileVersionInfoW: "\" gives the
    // VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the translation pairs (length in
    // bytes), "\StringFileInfo\040904b0\FileVersion" a string (length in characters,
    // with its terminating zero). Names compare without regard to case; "/" is
    // accepted as a separator too. The pointer points into pBlock.
    KPLATFORM_API BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID * lplpBuffer,
                                             PUINT puLen);

} // extern "C"
