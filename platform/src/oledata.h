// Data-transfer helpers shared by the OLE sources of the platform layer.
#pragma once

#include "com.h"

#include <kplatform/winole.h>

#include <vector>

namespace kplatform {

// A FORMATETC with its own copy of the target device (task allocator), or a null
// device when the copy fails.
FORMATETC copyFormatEtc(const FORMATETC &source);

// An enumerator over copies of `formats`, with one reference.
IEnumFORMATETC *createFormatEnumerator(const std::vector<FORMATETC> &formats);

// A copy of a METAFILEPICT block with a copy of its metafile, or null.
HGLOBAL copyMetaFilePicture(HGLOBAL source);

// Streams: copies up to `cb` bytes from the current positions on.
HRESULT copyStreamBytes(IStream *source, IStream *target, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                        ULARGE_INTEGER *pcbWritten);

// The parts the layer's streams share: CopyTo through Read and Write, no
// transactions (Commit and Revert do nothing) and no region locks. Answers
// IID_IStream and IID_ISequentialStream.
class StreamObject : public ComObject<IStream>
{
public:
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                                     ULARGE_INTEGER *pcbWritten) override
    {
        return copyStreamBytes(this, pstm, cb, pcbRead, pcbWritten);
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

private:
    bool matches(REFIID riid) const override { return riid == IID_IStream || riid == IID_ISequentialStream; }
};

// The parts of a data object that only hands its data out: the canonical
// format is the one asked for, SetData is not implemented, formats are
// enumerated for DATADIR_GET only and advise connections are not supported.
// Answers IID_IDataObject.
class GetOnlyDataObject : public ComObject<IDataObject>
{
public:
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *pformatectIn,
                                                    FORMATETC *pformatetcOut) override
    {
        if (!pformatectIn || !pformatetcOut)
            return E_INVALIDARG;
        *pformatetcOut = *pformatectIn;
        pformatetcOut->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }

    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) override
    {
        if (!ppenumFormatEtc)
            return E_INVALIDARG;
        *ppenumFormatEtc = nullptr;
        if (dwDirection != DATADIR_GET)
            return E_NOTIMPL;
        return enumerateFormats(ppenumFormatEtc);
    }

    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *pdwConnection) override
    {
        if (pdwConnection)
            *pdwConnection = 0;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

protected:
    // EnumFormatEtc of the formats handed out; `ppenumFormatEtc` is valid and
    // already null.
    virtual HRESULT enumerateFormats(IEnumFORMATETC **ppenumFormatEtc) = 0;

private:
    bool matches(REFIID riid) const override { return riid == IID_IDataObject; }
};

} // namespace kplatform
