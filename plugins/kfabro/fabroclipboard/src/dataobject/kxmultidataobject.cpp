#include "kxmultidataobject.h"

#include "kenumformatetc.h"

#include <kfc/kcomobject.h>

#include <cstring>
#include <string>
#include <utility>

namespace clpbrd {
namespace {

using KxMultiDataObjectObject = kfc::KComObject<KxMultiDataObject, kfc::KMultiThreadModel>;

// Unlocks a global block when it goes out of scope, if it was locked.
class GlobalLockGuard
{
public:
    explicit GlobalLockGuard(HGLOBAL block) : m_block(block), m_bytes(GlobalLock(block)) {}
    ~GlobalLockGuard()
    {
        if (m_bytes)
            GlobalUnlock(m_block);
    }
    GlobalLockGuard(const GlobalLockGuard &) = delete;
    GlobalLockGuard &operator=(const GlobalLockGuard &) = delete;

    void *bytes() const { return m_bytes; }

private:
    HGLOBAL m_block;
    void *m_bytes;
};

// Copies the whole of `source` into `destination`, or into a new block
// (GMEM_MOVEABLE | GMEM_DDESHARE) when that is null. Null when the
// destination is too small or a block cannot be locked; a block made here is
// then freed, a given one is left as it was.
HGLOBAL copyGlobalMemory(HGLOBAL destination, HGLOBAL source)
{
    if (!source)
        return nullptr;
    const SIZE_T size = GlobalSize(source);
    HGLOBAL target = destination;
    if (!target) {
        target = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
        if (!target)
            return nullptr;
    } else if (GlobalSize(target) < size) {
        return nullptr;
    }
    bool copied = false;
    {
        GlobalLockGuard from(source);
        GlobalLockGuard to(target);
        if (from.bytes() && to.bytes()) {
            std::memcpy(to.bytes(), from.bytes(), size);
            copied = true;
        }
    }
    if (copied)
        return target;
    if (!destination)
        GlobalFree(target);
    return nullptr;
}

// A copy of a METAFILEPICT block with a metafile of its own; null on failure,
// with nothing left over.
HGLOBAL copyMetaFilePicture(HGLOBAL source)
{
    HGLOBAL copy = copyGlobalMemory(nullptr, source);
    if (!copy)
        return nullptr;
    bool done = false;
    if (GlobalSize(copy) >= sizeof(METAFILEPICT)) {
        GlobalLockGuard lock(copy);
        auto *picture = static_cast<METAFILEPICT *>(lock.bytes());
        if (picture) {
            // The copied block still names the source's metafile.
            picture->hMF = CopyMetaFileA(picture->hMF, nullptr);
            done = picture->hMF != nullptr;
        }
    }
    if (done)
        return copy;
    GlobalFree(copy);
    return nullptr;
}

// The second step of a copy: the data of `source` into the handle, name or
// object that `destination` already holds (or a new handle where there is
// none and one can be made).
bool copyMediumData(CLIPFORMAT format, STGMEDIUM &destination, const STGMEDIUM &source)
{
    switch (source.tymed) {
    case TYMED_HGLOBAL: {
        HGLOBAL copy = copyGlobalMemory(destination.hGlobal, source.hGlobal);
        if (!copy)
            return false;
        destination.hGlobal = copy;
        return true;
    }
    case TYMED_FILE:
        return source.lpszFileName && destination.lpszFileName &&
               CopyFileW(source.lpszFileName, destination.lpszFileName, FALSE);
    case TYMED_ISTREAM: {
        if (!source.pstm || !destination.pstm)
            return false;
        STATSTG stat{};
        if (FAILED(source.pstm->Stat(&stat, STATFLAG_NONAME)))
            return false;
        // The stream is shared with every reader and with the clipboard's
        // rendering, which takes the data up to its position: it must stand
        // where it stood, not at 0, once this copy is done.
        LARGE_INTEGER none{};
        ULARGE_INTEGER position{};
        if (FAILED(source.pstm->Seek(none, STREAM_SEEK_CUR, &position)))
            return false;
        LARGE_INTEGER start{};
        source.pstm->Seek(start, STREAM_SEEK_SET, nullptr);
        destination.pstm->Seek(start, STREAM_SEEK_SET, nullptr);
        const bool copied = source.pstm->CopyTo(destination.pstm, stat.cbSize, nullptr, nullptr) == S_OK;
        LARGE_INTEGER back{};
        back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
        source.pstm->Seek(back, STREAM_SEEK_SET, nullptr);
        if (!copied)
            return false;
        destination.pstm->Seek(start, STREAM_SEEK_SET, nullptr);
        return true;
    }
    case TYMED_ISTORAGE:
        return source.pstg && destination.pstg &&
               source.pstg->CopyTo(0, nullptr, nullptr, destination.pstg) == S_OK;
    case TYMED_GDI:
    case TYMED_ENHMF: {
        // A bitmap or a metafile cannot be copied into an existing one.
        if (destination.hGlobal)
            return false;
        // Duplicated as the kind of handle the medium holds: a registered
        // format's id would have it taken for global memory.
        const CLIPFORMAT kind = source.tymed == TYMED_ENHMF ? CLIPFORMAT(CF_ENHMETAFILE)
                                : format == CF_PALETTE      ? CLIPFORMAT(CF_PALETTE)
                                                            : CLIPFORMAT(CF_BITMAP);
        HANDLE copy = OleDuplicateData(source.hGlobal, kind, 0);
        if (!copy)
            return false;
        destination.hGlobal = copy;
        return true;
    }
    default:
        return false;
    }
}

// Copies `source` into `destination`. A destination without a tymed (GetData)
// first takes the source's tymed: streams and storages are then shared,
// pictures and file names copied here; the rest goes through copyMediumData,
// as does a destination that already has its tymed (GetDataHere).
bool copyStgMedium(CLIPFORMAT format, STGMEDIUM &destination, const STGMEDIUM &source)
{
    if (destination.tymed == TYMED_NULL) {
        switch (source.tymed) {
        case TYMED_HGLOBAL:
        case TYMED_ENHMF:
        case TYMED_GDI:
            destination.tymed = source.tymed;
            destination.hGlobal = nullptr;
            break;
        case TYMED_ISTREAM:
            if (!source.pstm)
                return false;
            destination.tymed = TYMED_ISTREAM;
            destination.pstm = source.pstm;
            destination.pstm->AddRef();
            return true;
        case TYMED_ISTORAGE:
            if (!source.pstg)
                return false;
            destination.tymed = TYMED_ISTORAGE;
            destination.pstg = source.pstg;
            destination.pstg->AddRef();
            return true;
        case TYMED_MFPICT: {
            HGLOBAL copy = copyMetaFilePicture(source.hMetaFilePict);
            if (!copy)
                return false;
            destination.tymed = TYMED_MFPICT;
            destination.hMetaFilePict = copy;
            return true;
        }
        case TYMED_FILE: {
            if (!source.lpszFileName)
                return false;
            const size_t bytes =
                (std::char_traits<char16_t>::length(source.lpszFileName) + 1) * sizeof(OLECHAR);
            auto *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!name)
                return false;
            std::memcpy(name, source.lpszFileName, bytes);
            destination.tymed = TYMED_FILE;
            destination.lpszFileName = name;
            return true;
        }
        default:
            return false;
        }
    }
    return copyMediumData(format, destination, source);
}

} // namespace

KxMultiDataObject *KxMultiDataObject::create()
{
    return KxMultiDataObjectObject::create();
}

void KxMultiDataObject::addData(quint16 formatId, const STGMEDIUM &medium)
{
    FormatMediumPair entry;
    entry.format = FORMATETC{formatId, nullptr, DVASPECT_CONTENT, -1, medium.tymed};
    entry.medium = medium;
    m_entries.push_back(entry);
}

bool KxMultiDataObject::hasData() const
{
    return !m_entries.empty();
}

bool KxMultiDataObject::findData(const FORMATETC &request, FormatMediumPair &entry) const
{
    for (const FormatMediumPair &candidate : m_entries) {
        if (candidate.format.cfFormat == request.cfFormat && (candidate.format.tymed & request.tymed)) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::GetData(FORMATETC *request, STGMEDIUM *medium)
{
    if (!request || !medium)
        return E_INVALIDARG;
    FormatMediumPair entry;
    if (!findData(*request, entry))
        return DV_E_FORMATETC;
    std::memset(medium, 0, sizeof *medium);
    if (entry.medium.tymed == TYMED_NULL)
        return S_FALSE;
    if (!copyStgMedium(entry.format.cfFormat, *medium, entry.medium))
        return DV_E_FORMATETC;
    if (medium->tymed == TYMED_FILE) {
        // Without a release object the receiver's ReleaseStgMedium would
        // delete the file that this object still offers.
        AddRef();
        medium->pUnkForRelease = static_cast<IDataObject *>(this);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::GetDataHere(FORMATETC *request, STGMEDIUM *medium)
{
    if (!request || !medium || medium->tymed == TYMED_NULL)
        return E_INVALIDARG;
    FormatMediumPair entry;
    if (!findData(*request, entry))
        return DV_E_FORMATETC;
    if (entry.medium.tymed == TYMED_NULL)
        return S_OK;
    // The caller's handle would otherwise be taken for a kind it is not.
    if (medium->tymed != entry.medium.tymed)
        return DV_E_TYMED;
    return copyStgMedium(entry.format.cfFormat, *medium, entry.medium) ? S_OK : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::QueryGetData(FORMATETC *request)
{
    if (!request)
        return E_INVALIDARG;
    FormatMediumPair entry;
    return findData(*request, entry) ? S_OK : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *)
{
    return DATA_S_SAMEFORMATETC;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::SetData(FORMATETC *, STGMEDIUM *, BOOL)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC **enumerator)
{
    if (!enumerator)
        return S_OK;
    *enumerator = nullptr;
    if (m_entries.empty())
        return S_OK;
    std::vector<FORMATETC> formats;
    for (const FormatMediumPair &entry : m_entries) {
        bool merged = false;
        for (FORMATETC &format : formats) {
            if (format.cfFormat == entry.format.cfFormat) {
                format.tymed |= entry.format.tymed;
                merged = true;
                break;
            }
        }
        if (!merged)
            formats.push_back(entry.format);
    }
    *enumerator = KEnumFormatEtc::create(formats);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *connection)
{
    if (connection)
        *connection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::DUnadvise(DWORD)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT STDMETHODCALLTYPE KxMultiDataObject::EnumDAdvise(IEnumSTATDATA **)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

void KxMultiDataObject::finalRelease()
{
    // Taken out first: a release object called back from here finds the
    // object whole but empty.
    std::vector<FormatMediumPair> entries = std::move(m_entries);
    m_entries.clear();
    for (FormatMediumPair &entry : entries) {
        CoTaskMemFree(entry.format.ptd);
        ReleaseStgMedium(&entry.medium);
    }
}

} // namespace clpbrd
