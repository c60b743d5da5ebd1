// The data object a restore puts on the clipboard: every medium of one item,
// offered at once, and copies of them for whoever asks.
//
// Object life is the COM template's (kfc/kcomobject.h): `create` hands out one
// reference; the clipboard takes its own with OleSetClipboard and lets it go
// when another copy, a flush or the next restore replaces the object. The
// object owns the mediums it was given and releases them with its last
// reference, while it is still whole, so a medium whose release calls back
// into the object cannot destroy it a second time.
//
// Failures are HRESULTs; nothing is logged.
//
// Thread-safety: AddRef and Release from any thread. The entries are not
// guarded: fill the object before it is published (OleSetClipboard); after
// that every operation only reads them.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <QtGlobal>

#include <vector>

namespace clpbrd {

struct FormatMediumPair
{
    FORMATETC format;
    STGMEDIUM medium;
};

class KxMultiDataObject : public IDataObject
{
public:
    using PrimaryInterface = IDataObject;
    static const IID &primaryInterfaceId() { return IID_IDataObject; }

    // A new, empty object with one reference for the caller; null when no
    // memory can be had.
    static KxMultiDataObject *create();

    // Appends {format id, no target device, DVASPECT_CONTENT, index -1, the
    // medium's tymed} with `medium`, which the object now owns.
    void addData(quint16 formatId, const STGMEDIUM &medium);
    bool hasData() const;
    // The first entry of the format whose tymed shares a bit with the
    // request's; aspect, index and target device are not compared. `entry`
    // gets a plain copy: the object keeps the medium.
    bool findData(const FORMATETC &request, FormatMediumPair &entry) const;

    // A copy of the entry's medium: global memory, bitmaps, metafiles and
    // pictures are duplicated (by the kind of handle the tymed holds, whatever
    // the format id); streams and storages are shared (a reference
    // more, the position as it is); a file medium gives a copy of the file's
    // name, not of the file, with this object as its release object, so that
    // releasing the copy leaves the file to the object. S_FALSE with an
    // empty medium for an entry without data.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *request, STGMEDIUM *medium) override;
    // Copies into the caller's medium, which must be of the entry's tymed
    // (DV_E_TYMED otherwise): global memory into a block that is large enough,
    // files by name, stream and storage contents (the shared stream keeps its
    // position, the caller's is rewound); pictures cannot be copied into
    // (DV_E_FORMATETC), but a medium of TYMED_GDI or TYMED_ENHMF without a
    // handle gets a copy of its own.
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *request, STGMEDIUM *medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *request) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *request, FORMATETC *canonical) override;
    // E_NOTIMPL: the object does not change once it is published.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    // One entry per format id, in the order of its first entry, with the
    // tymeds of all its entries; the direction is not looked at. S_OK
    // without an enumerator for an object without entries or a null out
    // pointer.
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **enumerator) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink,
                                      DWORD *connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **enumerator) override;

    // The template's release hook: releases every medium.
    void finalRelease();

protected:
    KxMultiDataObject() = default;
    ~KxMultiDataObject() = default;

private:
    std::vector<FormatMediumPair> m_entries;
};

} // namespace clpbrd
