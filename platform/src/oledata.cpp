// Data transfer: media, their release and duplication, and the FORMATETC
// enumerator the layer hands out.
#include "oledata.h"
#include "clipboard.h"
#include "com.h"
#include "gdiobjects.h"
#include "globalmemory.h"

#include <windows.h>

#include <QFile>

#include <cstring>

namespace kplatform {

FORMATETC copyFormatEtc(const FORMATETC &source)
{
    FORMATETC copy = source;
    copy.ptd = nullptr;
    if (source.ptd && source.ptd->tdSize >= sizeof(DWORD)) {
        copy.ptd = static_cast<DVTARGETDEVICE *>(CoTaskMemAlloc(source.ptd->tdSize));
        if (copy.ptd)
            std::memcpy(copy.ptd, source.ptd, source.ptd->tdSize);
    }
    return copy;
}

namespace {

class FormatEnumerator : public ComObject<IEnumFORMATETC>
{
public:
    explicit FormatEnumerator(const std::vector<FORMATETC> &formats)
    {
        m_formats.reserve(formats.size());
        for (const FORMATETC &format : formats)
            m_formats.push_back(copyFormatEtc(format));
    }
    ~FormatEnumerator() override
    {
        for (FORMATETC &format : m_formats)
            CoTaskMemFree(format.ptd);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) override
    {
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_formats.size())
            rgelt[fetched++] = copyFormatEtc(m_formats[m_position++]);
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        const size_t left = m_formats.size() - m_position;
        m_position += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **ppenum) override
    {
        if (!ppenum)
            return E_INVALIDARG;
        auto *clone = new FormatEnumerator(m_formats);
        clone->m_position = m_position;
        *ppenum = clone;
        return S_OK;
    }

private:
    bool matches(REFIID riid) const override { return riid == IID_IEnumFORMATETC; }

    std::vector<FORMATETC> m_formats;
    size_t m_position = 0;
};

HGLOBAL copyGlobal(HGLOBAL source, UINT flags)
{
    std::vector<unsigned char> bytes;
    if (!globalBytes(source, bytes))
        return nullptr;
    return globalFromBytes(bytes.data(), bytes.size(), flags);
}

} // namespace

IEnumFORMATETC *createFormatEnumerator(const std::vector<FORMATETC> &formats)
{
    return new FormatEnumerator(formats);
}

HGLOBAL copyMetaFilePicture(HGLOBAL source)
{
    std::vector<unsigned char> bytes;
    if (!globalBytes(source, bytes) || bytes.size() < sizeof(METAFILEPICT))
        return nullptr;
    METAFILEPICT picture;
    std::memcpy(&picture, bytes.data(), sizeof picture);
    picture.hMF = picture.hMF ? CopyMetaFileW(picture.hMF, nullptr) : nullptr;
    HGLOBAL copy = globalFromBytes(&picture, sizeof picture);
    if (!copy && picture.hMF)
        DeleteMetaFile(picture.hMF);
    return copy;
}

} // namespace kplatform

using namespace kplatform;

void WINAPI ReleaseStgMedium(LPSTGMEDIUM pmedium)
{
    if (!pmedium)
        return;
    IUnknown *unkForRelease = pmedium->pUnkForRelease;
    switch (pmedium->tymed) {
    case TYMED_HGLOBAL:
        if (!unkForRelease && pmedium->hGlobal)
            GlobalFree(pmedium->hGlobal);
        break;
    case TYMED_FILE:
        if (pmedium->lpszFileName) {
            if (!unkForRelease)
                QFile::remove(QString::fromUtf16(pmedium->lpszFileName));
            CoTaskMemFree(pmedium->lpszFileName);
        }
        break;
    case TYMED_ISTREAM:
        if (pmedium->pstm)
            pmedium->pstm->Release();
        break;
    case TYMED_ISTORAGE:
        if (pmedium->pstg)
            pmedium->pstg->Release();
        break;
    case TYMED_GDI:
        if (!unkForRelease && pmedium->hBitmap)
            DeleteObject(pmedium->hBitmap);
        break;
    case TYMED_MFPICT:
        if (!unkForRelease && pmedium->hMetaFilePict)
            releaseClipboardData(CF_METAFILEPICT, pmedium->hMetaFilePict);
        break;
    case TYMED_ENHMF:
        if (!unkForRelease && pmedium->hEnhMetaFile)
            DeleteEnhMetaFile(pmedium->hEnhMetaFile);
        break;
    default:
        break;
    }
    pmedium->tymed = TYMED_NULL;
    pmedium->hGlobal = nullptr;
    pmedium->pUnkForRelease = nullptr;
    if (unkForRelease)
        unkForRelease->Release();
}

HANDLE WINAPI OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags)
{
    if (!hSrc)
        return nullptr;
    switch (clipboardHandleKind(cfFormat)) {
    case ClipboardHandleKind::Bitmap:
    case ClipboardHandleKind::Palette:
    case ClipboardHandleKind::GdiObject:
        return copyGdiObject(hSrc);
    case ClipboardHandleKind::EnhMetaFile:
        return CopyEnhMetaFileW(static_cast<HENHMETAFILE>(hSrc), nullptr);
    case ClipboardHandleKind::MetaFilePicture:
        return copyMetaFilePicture(hSrc);
    default:
        return copyGlobal(hSrc, uiFlags ? uiFlags : (GMEM_MOVEABLE | GMEM_DDESHARE));
    }
}
