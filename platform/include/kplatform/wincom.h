// COM basics of the Windows API: GUIDs, IUnknown, per-thread initialisation,
// the task allocator, BSTR and VARIANT.
//
// Interfaces are C++ classes of pure virtual functions in the slot order of their
// Windows declarations; an object lives as long as its reference count. There are
// no apartments here: every object is called directly from whatever thread calls
// it, so objects that are used from several threads count with atomics.
#pragma once

#include <kplatform/wintypes.h>

#include <cstring>

#define STDMETHODCALLTYPE
#define STDAPI KPLATFORM_EXTERN_C KPLATFORM_API HRESULT WINAPI
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0

typedef struct _GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, *LPGUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID FMTID;
typedef IID *LPIID;
typedef CLSID *LPCLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;
typedef const FMTID &REFFMTID;

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b)
{
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b)
{
    return !IsEqualGUID(a, b);
}

typedef LONG SCODE;
typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
typedef OLECHAR *BSTR;
typedef BSTR *LPBSTR;
typedef short VARIANT_BOOL;
typedef double DATE;
typedef double DOUBLE;
typedef unsigned short VARTYPE;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

class IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown *LPUNKNOWN;

// CoInitializeEx models.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

enum VARENUM
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0xFFF
};

// The VARIANT of the Windows API without DECIMAL and SAFEARRAY (VT_DECIMAL and
// VT_ARRAY are refused with DISP_E_BADVARTYPE). VT_DISPATCH holds an IUnknown.
typedef struct tagVARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE bVal;
        CHAR cVal;
        SHORT iVal;
        USHORT uiVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IUnknown *pdispVal;
        PVOID byref;
    };
} VARIANT, *LPVARIANT, VARIANTARG, *LPVARIANTARG;

#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_BOOL(v) ((v)->boolVal)

KPLATFORM_EXTERN_C
{

    KPLATFORM_API extern const GUID GUID_NULL;
    KPLATFORM_API extern const CLSID CLSID_NULL;
    KPLATFORM_API extern const IID IID_NULL;
    KPLATFORM_API extern const IID IID_IUnknown;

    // Counted per thread: the first call answers S_OK, later ones S_FALSE, and a
    // call with the other model RPC_E_CHANGED_MODE (which needs no CoUninitialize).
    KPLATFORM_API HRESULT WINAPI CoInitialize(LPVOID pvReserved);
    KPLATFORM_API HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
    KPLATFORM_API void WINAPI CoUninitialize(void);

    KPLATFORM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
    KPLATFORM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
    KPLATFORM_API void WINAPI CoTaskMemFree(LPVOID pv);

    KPLATFORM_API HRESULT WINAPI CoCreateGuid(GUID * pguid);
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with upper-case digits; returns the
    // units written including the terminator, 0 when the buffer is too small.
    KPLATFORM_API int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
    KPLATFORM_API HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

    // A BSTR points at its units; the byte length is stored in the 4 bytes before
    // them and a zero unit follows them. A null BSTR is the empty string.
    KPLATFORM_API BSTR WINAPI SysAllocString(const OLECHAR *psz);
    KPLATFORM_API BSTR WINAPI SysAllocStringLen(const OLECHAR *strIn, UINT ui);
    KPLATFORM_API BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
    KPLATFORM_API INT WINAPI SysReAllocString(BSTR * pbstr, const OLECHAR *psz);
    KPLATFORM_API void WINAPI SysFreeString(BSTR bstrString);
    KPLATFORM_API UINT WINAPI SysStringLen(BSTR pbstr);
    KPLATFORM_API UINT WINAPI SysStringByteLen(BSTR bstr);

    KPLATFORM_API void WINAPI VariantInit(VARIANTARG * pvarg);
    KPLATFORM_API HRESULT WINAPI VariantClear(VARIANTARG * pvarg);
    KPLATFORM_API HRESULT WINAPI VariantCopy(VARIANTARG * pvargDest, const VARIANTARG *pvargSrc);

} // extern "C"
