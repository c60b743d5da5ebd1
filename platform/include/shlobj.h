// Shell folders. They lie under the host profile root
// (kplatform::control::setFolderRoot, else KFABRO_HOST_ROOT, else
// "<GenericDataLocation>/kfabrohost") and exist from the first time they are
// asked for, as a user's profile folders do. The user's folders are in
// "<root>/shell/user" (CSIDL_PROFILE), laid out as on Windows: AppData/Roaming
// (CSIDL_APPDATA), AppData/Local (CSIDL_LOCAL_APPDATA), Documents, Desktop,
// Pictures, ...; the machine's in "<root>/shell/machine": ProgramData
// (CSIDL_COMMON_APPDATA), Program Files, Windows, Windows/System32, ...
#pragma once

#include <windows.h>

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_SENDTO 0x0009
#define CSIDL_STARTMENU 0x000B
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_INTERNET_CACHE 0x0020
#define CSIDL_COOKIES 0x0021
#define CSIDL_HISTORY 0x0022
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILES_COMMON 0x002B
#define CSIDL_COMMON_TEMPLATES 0x002D
#define CSIDL_COMMON_DOCUMENTS 0x002E
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_NO_ALIAS 0x1000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// SHGetKnownFolderPath: the folders of SHGetFolderPathW under their known-folder ids.
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID &REFKNOWNFOLDERID;

#define KF_FLAG_DEFAULT 0x00000000u
#define KF_FLAG_NO_ALIAS 0x00001000u
#define KF_FLAG_DONT_VERIFY 0x00004000u
#define KF_FLAG_CREATE 0x00008000u

KPLATFORM_EXTERN_C
{

    // S_OK with the path (MAX_PATH units at most); E_INVALIDARG for an unknown folder.
    KPLATFORM_API HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags,
                                                  LPWSTR pszPath);
    KPLATFORM_API BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);

    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Profile;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Desktop;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Documents;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Favorites;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Music;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Videos;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Pictures;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_LocalAppData;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_InternetCache;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Cookies;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_History;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Templates;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Recent;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_SendTo;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_StartMenu;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Programs;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Startup;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_ProgramData;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_CommonTemplates;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_CommonStartMenu;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_CommonPrograms;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_PublicDocuments;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_PublicDesktop;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Windows;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_System;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_Fonts;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_ProgramFiles;
    KPLATFORM_API extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommon;

    // S_OK with the path in *ppszPath (from CoTaskMemAlloc; the caller frees it with
    // CoTaskMemFree); on failure *ppszPath is null: E_INVALIDARG for a folder that is
    // not known here. The folder exists afterwards unless KF_FLAG_DONT_VERIFY is given.
    KPLATFORM_API HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken,
                                                      PWSTR * ppszPath);

} // extern "C"
