// The version of Windows the session reports.
#include <windows.h>

namespace {

const DWORD kMajor = 10;
const DWORD kMinor = 0;
const DWORD kBuild = 19045;

const DWORD kTypes[] = {VER_MINORVERSION,     VER_MAJORVERSION,     VER_BUILDNUMBER, VER_PLATFORMID,
                        VER_SERVICEPACKMINOR, VER_SERVICEPACKMAJOR, VER_SUITENAME,   VER_PRODUCT_TYPE};

int typeIndex(DWORD type)
{
    for (int i = 0; i < 8; ++i) {
        if (kTypes[i] == type)
            return i;
    }
    return -1;
}

BYTE conditionOf(DWORDLONG mask, DWORD type)
{
    return static_cast<BYTE>((mask >> (3 * typeIndex(type))) & 0x7u);
}

bool compare(unsigned long long actual, unsigned long long wanted, BYTE condition)
{
    switch (condition) {
    case VER_EQUAL:
        return actual == wanted;
    case VER_GREATER:
        return actual > wanted;
    case VER_GREATER_EQUAL:
        return actual >= wanted;
    case VER_LESS:
        return actual < wanted;
    case VER_LESS_EQUAL:
        return actual <= wanted;
    default:
        return false;
    }
}

// The tested parts of (major, minor, service pack major, minor) as one number,
// most significant first.
unsigned long long versionKey(DWORD typeMask, DWORD major, DWORD minor, DWORD spMajor, DWORD spMinor)
{
    unsigned long long key = 0;
    const struct
    {
        DWORD type;
        DWORD value;
    } parts[] = {{VER_MAJORVERSION, major},
                 {VER_MINORVERSION, minor},
                 {VER_SERVICEPACKMAJOR, spMajor},
                 {VER_SERVICEPACKMINOR, spMinor}};
    for (const auto &part : parts)
        key = (key << 16) | ((typeMask & part.type) ? (part.value & 0xFFFFu) : 0u);
    return key;
}

} // namespace

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition)
{
    for (int i = 0; i < 8; ++i) {
        if (TypeMask & kTypes[i]) {
            const unsigned shift = static_cast<unsigned>(3 * i);
            ConditionMask = (ConditionMask & ~(0x7ull << shift)) | (ULONGLONG(Condition & 0x7u) << shift);
        }
    }
    return ConditionMask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask)
{
    if (!lpVersionInformation || dwTypeMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (DWORD type : kTypes) {
        if ((dwTypeMask & type) && conditionOf(dwlConditionMask, type) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    const OSVERSIONINFOEXW &wanted = *lpVersionInformation;
    bool ok = true;
    const DWORD versionTypes =
        VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
    if (dwTypeMask & versionTypes) {
        // The condition of the most significant part tested rules the key.
        DWORD first = VER_SERVICEPACKMINOR;
        const DWORD order[] = {VER_SERVICEPACKMAJOR, VER_MINORVERSION, VER_MAJORVERSION};
        for (DWORD type : order) {
            if (dwTypeMask & type)
                first = type;
        }
        const DWORD tested = dwTypeMask & versionTypes;
        ok = compare(versionKey(tested, kMajor, kMinor, 0, 0),
                     versionKey(tested, wanted.dwMajorVersion, wanted.dwMinorVersion,
                                wanted.wServicePackMajor, wanted.wServicePackMinor),
                     conditionOf(dwlConditionMask, first));
    }
    if (ok && (dwTypeMask & VER_BUILDNUMBER))
        ok = compare(kBuild, wanted.dwBuildNumber, conditionOf(dwlConditionMask, VER_BUILDNUMBER));
    if (ok && (dwTypeMask & VER_PLATFORMID))
        ok = compare(VER_PLATFORM_WIN32_NT, wanted.dwPlatformId,
                     conditionOf(dwlConditionMask, VER_PLATFORMID));
    if (ok && (dwTypeMask & VER_PRODUCT_TYPE))
        ok =
            compare(VER_NT_WORKSTATION, wanted.wProductType, conditionOf(dwlConditionMask, VER_PRODUCT_TYPE));
    if (ok && (dwTypeMask & VER_SUITENAME)) {
        const BYTE condition = conditionOf(dwlConditionMask, VER_SUITENAME);
        const WORD suites = VER_SUITE_SINGLEUSERTS;
        ok = condition == VER_AND ? (suites & wanted.wSuiteMask) == wanted.wSuiteMask
                                  : condition == VER_OR && (suites & wanted.wSuiteMask) != 0;
    }
    if (!ok)
        SetLastError(ERROR_OLD_WIN_VERSION);
    return ok ? TRUE : FALSE;
}
