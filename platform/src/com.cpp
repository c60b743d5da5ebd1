// COM basics: per-thread initialisation, the task allocator, GUIDs, BSTR and VARIANT.
#include "com.h"

#include <windows.h>

#include <QUuid>

#include <cstdlib>
#include <cstring>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const CLSID CLSID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISequentialStream = {
    0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ILockBytes = {0x0000000A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace kplatform {

namespace {

struct ThreadCom
{
    int count = 0;
    DWORD model = 0;
    int oleCount = 0;
};

thread_local ThreadCom t_com;

} // namespace

bool isComInitialized()
{
    return t_com.count > 0;
}

bool isOleInitialized()
{
    return t_com.oleCount > 0;
}

int &oleInitCount()
{
    return t_com.oleCount;
}

LPOLESTR coTaskStringCopy(const std::u16string &text)
{
    auto *copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
    copy[text.size()] = 0;
    return copy;
}

} // namespace kplatform

using namespace kplatform;

HRESULT WINAPI CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (t_com.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    return S_OK;
}

void WINAPI CoUninitialize(void)
{
    if (t_com.count > 0)
        --t_com.count;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    return std::malloc(cb ? cb : 1);
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    return std::realloc(pv, cb ? cb : 1);
}

void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

HRESULT WINAPI CoCreateGuid(GUID *pguid)
{
    if (!pguid)
        return E_INVALIDARG;
    const QUuid uuid = QUuid::createUuid();
    pguid->Data1 = uuid.data1;
    pguid->Data2 = uuid.data2;
    pguid->Data3 = uuid.data3;
    std::memcpy(pguid->Data4, uuid.data4, 8);
    return S_OK;
}

int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    const QUuid uuid(rguid.Data1, rguid.Data2, rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2],
                     rguid.Data4[3], rguid.Data4[4], rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    const std::u16string text = uuid.toString().toUpper().toStdU16String();
    if (!lpsz || cchMax < static_cast<int>(text.size() + 1))
        return 0;
    std::memcpy(lpsz, text.data(), text.size() * sizeof(OLECHAR));
    lpsz[text.size()] = 0;
    return static_cast<int>(text.size() + 1);
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    if (!lpsz || !*lpsz) {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    const QString text = QString::fromUtf16(lpsz);
    const QUuid uuid(text);
    if (uuid.isNull() && text != QStringLiteral("{00000000-0000-0000-0000-000000000000}"))
        return static_cast<HRESULT>(0x800401F3L); // CO_E_CLASSSTRING
    pclsid->Data1 = uuid.data1;
    pclsid->Data2 = uuid.data2;
    pclsid->Data3 = uuid.data3;
    std::memcpy(pclsid->Data4, uuid.data4, 8);
    return S_OK;
}

// BSTR: [DWORD byte length][units][zero unit]; the BSTR points at the units.
BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    if (len > 0x7FFFFFF0u)
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(DWORD) + len + sizeof(OLECHAR) + 1));
    if (!block)
        return nullptr;
    const DWORD bytes = len;
    std::memcpy(block, &bytes, sizeof bytes);
    unsigned char *data = block + sizeof(DWORD);
    if (psz)
        std::memcpy(data, psz, len);
    else
        std::memset(data, 0, len);
    std::memset(data + len, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(data);
}

BSTR WINAPI SysAllocStringLen(const OLECHAR *strIn, UINT ui)
{
    if (ui > 0x3FFFFFF0u)
        return nullptr;
    BSTR text = SysAllocStringByteLen(nullptr, ui * sizeof(OLECHAR));
    if (text && strIn)
        std::memcpy(text, strIn, ui * sizeof(OLECHAR));
    return text;
}

BSTR WINAPI SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    UINT length = 0;
    while (psz[length])
        ++length;
    return SysAllocStringLen(psz, length);
}

INT WINAPI SysReAllocString(BSTR *pbstr, const OLECHAR *psz)
{
    if (!pbstr)
        return FALSE;
    BSTR copy = SysAllocString(psz);
    if (psz && !copy)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = copy;
    return TRUE;
}

void WINAPI SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(reinterpret_cast<unsigned char *>(bstrString) - sizeof(DWORD));
}

UINT WINAPI SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    DWORD bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char *>(bstr) - sizeof(DWORD), sizeof bytes);
    return bytes;
}

UINT WINAPI SysStringLen(BSTR pbstr)
{
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANTARG *pvarg)
{
    if (!pvarg)
        return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

namespace {

bool supportedType(VARTYPE vt)
{
    if (vt & VT_BYREF)
        return (vt & ~VT_BYREF) != VT_EMPTY && !(vt & VT_ARRAY);
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_ERROR:
    case VT_BOOL:
    case VT_HRESULT:
        return true;
    default:
        return false;
    }
}

} // namespace

HRESULT WINAPI VariantClear(VARIANTARG *pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    if (!supportedType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    if (pvarg->vt == VT_BSTR)
        SysFreeString(pvarg->bstrVal);
    else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal)
        pvarg->punkVal->Release();
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (!supportedType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc)
        return S_OK;
    VARIANT copy = *pvargSrc;
    if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal) {
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                             SysStringByteLen(pvargSrc->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH) && pvargSrc->punkVal) {
        pvargSrc->punkVal->AddRef();
    }
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared)) {
        VariantClear(&copy);
        return cleared;
    }
    *pvargDest = copy;
    return S_OK;
}
