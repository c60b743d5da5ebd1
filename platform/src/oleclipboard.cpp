// OLE initialisation and the OLE clipboard.
//
// One OLE clipboard state for the process: the data object on the clipboard (one
// reference), the window that owns the clipboard for it, and the formats the
// object enumerated when it was set. The window is a hidden message-only window
// of the thread that called OleSetClipboard; it renders formats on WM_RENDERFORMAT
// and WM_RENDERALLFORMATS and lets the object go on WM_DESTROYCLIPBOARD. The
// formats stay valid (also after a flush) while the clipboard keeps the content
// set then: same owner window, same clipboard generation.
//
// OleGetClipboard gives a data object over whatever the clipboard holds at each
// call: while an OLE object is on it, calls go straight to that object (there are
// no apartments to marshal between); otherwise the clipboard's handles are handed
// out as copies, in the medium their format's kind gives.
#include "clipboard.h"
#include "com.h"
#include "globalmemory.h"
#include "oledata.h"

#include "desktop.h"

#include <windows.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace kplatform;

namespace {

const char16_t kWindowClass[] = u"CLIPBRDWNDCLASS";

struct OleClipboard
{
    std::mutex mutex;
    IDataObject *source = nullptr;
    HWND window = nullptr;
    std::vector<FORMATETC> formats;
    uint64_t generation = 0;
    bool active = false; // formats describe the clipboard (until it is emptied)
};

OleClipboard &oleClipboard()
{
    static OleClipboard *state = new OleClipboard;
    return *state;
}

void freeFormats(std::vector<FORMATETC> &formats)
{
    for (FORMATETC &format : formats)
        CoTaskMemFree(format.ptd);
    formats.clear();
}

// Whether the formats of the state still describe the clipboard. Expects the lock.
bool describesClipboard(const OleClipboard &state)
{
    return state.active && state.window && GetClipboardOwner() == state.window &&
           clipboardGeneration() == state.generation;
}

// Takes the object out of the state; the caller releases it outside the lock.
IDataObject *takeSource(OleClipboard &state)
{
    IDataObject *source = state.source;
    state.source = nullptr;
    return source;
}

// The current object with a reference of the caller's, when it offered `format`.
IDataObject *liveSourceFor(CLIPFORMAT format, FORMATETC *offered)
{
    OleClipboard &state = oleClipboard();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.source || !describesClipboard(state))
        return nullptr;
    for (const FORMATETC &entry : state.formats) {
        if (entry.cfFormat == format) {
            if (offered)
                *offered = entry;
            state.source->AddRef();
            return state.source;
        }
    }
    return nullptr;
}

// The tymeds in which the clipboard's data of the format can be handed out.
DWORD clipboardTymeds(CLIPFORMAT format)
{
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Bitmap:
    case ClipboardHandleKind::Palette:
    case ClipboardHandleKind::GdiObject:
        return TYMED_GDI;
    case ClipboardHandleKind::EnhMetaFile:
        return TYMED_ENHMF;
    case ClipboardHandleKind::MetaFilePicture:
        return TYMED_MFPICT;
    case ClipboardHandleKind::Memory:
        return TYMED_HGLOBAL;
    default:
        return TYMED_NULL;
    }
}

// Global memory with a stream medium's data as Windows renders it: the bytes
// from the start up to the position the object left the stream at (a writer
// that did not rewind leaves it at the end). Null on failure.
HGLOBAL globalFromStream(IStream *stream)
{
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) || position.QuadPart > 0x7FFFFFFFull ||
        FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
        return nullptr;
    // In pieces: a position past the stream's end copies only what is there.
    std::vector<unsigned char> bytes;
    unsigned char piece[65536];
    for (ULONGLONG left = position.QuadPart; left > 0;) {
        const ULONG wanted = static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof piece));
        ULONG read = 0;
        if (FAILED(stream->Read(piece, wanted, &read)))
            return nullptr;
        read = std::min(read, wanted);
        if (read == 0)
            break;
        bytes.insert(bytes.end(), piece, piece + read);
        left -= read;
    }
    return globalFromBytes(bytes.data(), bytes.size());
}

// Global memory holding a compound file with a copy of the storage, or null.
HGLOBAL globalFromStorage(IStorage *storage)
{
    ILockBytes *bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, FALSE, &bytes)))
        return nullptr;
    IStorage *copy = nullptr;
    HGLOBAL result = nullptr;
    if (SUCCEEDED(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               &copy))) {
        if (SUCCEEDED(storage->CopyTo(0, nullptr, nullptr, copy)) && SUCCEEDED(copy->Commit(STGC_DEFAULT)))
            GetHGlobalFromILockBytes(bytes, &result);
        copy->Release();
    }
    bytes->Release();
    if (!result)
        return nullptr;
    // The block belongs to us now (the byte array did not delete it on release).
    return result;
}

// The clipboard handle for a medium the object gave: a copy, so that the medium
// can be released as usual. Null when the medium cannot be put on the clipboard.
HANDLE clipboardHandleFromMedium(CLIPFORMAT format, const STGMEDIUM &medium)
{
    switch (medium.tymed) {
    case TYMED_HGLOBAL:
        return OleDuplicateData(medium.hGlobal, format, 0);
    case TYMED_ISTREAM:
        return medium.pstm ? globalFromStream(medium.pstm) : nullptr;
    case TYMED_ISTORAGE:
        return medium.pstg ? globalFromStorage(medium.pstg) : nullptr;
    case TYMED_FILE: {
        if (!medium.lpszFileName)
            return nullptr;
        QFile file(QString::fromUtf16(medium.lpszFileName));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        return globalFromBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    case TYMED_GDI:
    case TYMED_ENHMF:
    case TYMED_MFPICT:
        return OleDuplicateData(medium.hGlobal, format, 0);
    default:
        return nullptr;
    }
}

// Asks the object for the format as it offered it and puts the data on the
// clipboard (filling the promise). Needs a ClipboardRenderingScope or an open clipboard.
void renderFormat(IDataObject *source, const FORMATETC &offered)
{
    FORMATETC request = offered;
    STGMEDIUM medium{};
    if (FAILED(source->GetData(&request, &medium)))
        return;
    HANDLE handle = clipboardHandleFromMedium(offered.cfFormat, medium);
    ReleaseStgMedium(&medium);
    if (handle && !SetClipboardData(offered.cfFormat, handle))
        releaseClipboardData(offered.cfFormat, handle);
}

// Renders every format of the current object that the clipboard still owes, and
// lets the object go. From any thread.
void renderAllAndRelease()
{
    OleClipboard &state = oleClipboard();
    IDataObject *source = nullptr;
    std::vector<FORMATETC> formats;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.source)
            return;
        source = takeSource(state);
        if (describesClipboard(state))
            for (const FORMATETC &format : state.formats)
                formats.push_back(copyFormatEtc(format));
    }
    {
        ClipboardRenderingScope rendering;
        std::vector<CLIPFORMAT> done;
        for (const FORMATETC &format : formats) {
            if (std::find(done.begin(), done.end(), format.cfFormat) != done.end())
                continue;
            done.push_back(format.cfFormat);
            renderFormat(source, format);
        }
    }
    freeFormats(formats);
    source->Release();
}

LRESULT CALLBACK clipboardWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_RENDERFORMAT: {
        FORMATETC offered{};
        IDataObject *source = liveSourceFor(static_cast<CLIPFORMAT>(wParam), &offered);
        if (source) {
            FORMATETC copy = copyFormatEtc(offered);
            renderFormat(source, copy);
            CoTaskMemFree(copy.ptd);
            source->Release();
        }
        return 0;
    }
    case WM_RENDERALLFORMATS:
        renderAllAndRelease();
        return 0;
    case WM_DESTROYCLIPBOARD:
    case WM_DESTROY: {
        OleClipboard &state = oleClipboard();
        IDataObject *source = nullptr;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.window == hwnd) {
                source = takeSource(state);
                state.active = message != WM_DESTROYCLIPBOARD && state.active;
                if (message == WM_DESTROY)
                    state.window = nullptr;
            }
        }
        if (source)
            source->Release();
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

thread_local HWND t_clipboardWindow = nullptr;

HWND threadClipboardWindow()
{
    if (t_clipboardWindow && IsWindow(t_clipboardWindow))
        return t_clipboardWindow;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(nullptr, kWindowClass, &windowClass)) {
        windowClass.lpfnWndProc = clipboardWindowProc;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);
    }
    t_clipboardWindow =
        CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return t_clipboardWindow;
}

// A data object over the current clipboard.
class ClipboardDataObject : public GetOnlyDataObject
{
public:
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) override
    {
        if (!pformatetcIn || !pmedium)
            return E_INVALIDARG;
        std::memset(pmedium, 0, sizeof *pmedium);
        if (IDataObject *source = liveSourceFor(pformatetcIn->cfFormat, nullptr)) {
            const HRESULT hr = source->GetData(pformatetcIn, pmedium);
            source->Release();
            return hr;
        }
        return getFromClipboard(*pformatetcIn, *pmedium);
    }

    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *pformatetc, STGMEDIUM *pmedium) override
    {
        if (!pformatetc || !pmedium)
            return E_INVALIDARG;
        if (IDataObject *source = liveSourceFor(pformatetc->cfFormat, nullptr)) {
            const HRESULT hr = source->GetDataHere(pformatetc, pmedium);
            source->Release();
            return hr;
        }
        FORMATETC request = *pformatetc;
        request.tymed = pmedium->tymed;
        STGMEDIUM got{};
        HRESULT hr = getFromClipboard(request, got);
        if (FAILED(hr))
            return hr;
        hr = DV_E_TYMED;
        if (got.tymed == TYMED_HGLOBAL && pmedium->hGlobal) {
            std::vector<unsigned char> bytes;
            if (globalBytes(got.hGlobal, bytes) && GlobalSize(pmedium->hGlobal) >= bytes.size()) {
                void *target = GlobalLock(pmedium->hGlobal);
                if (target) {
                    std::memcpy(target, bytes.data(), bytes.size());
                    GlobalUnlock(pmedium->hGlobal);
                    hr = S_OK;
                }
            } else {
                hr = STG_E_MEDIUMFULL;
            }
        } else if (got.tymed == TYMED_ISTREAM && pmedium->pstm) {
            ULARGE_INTEGER all;
            all.QuadPart = ~0ull;
            hr = got.pstm->CopyTo(pmedium->pstm, all, nullptr, nullptr);
        } else if (got.tymed == TYMED_ISTORAGE && pmedium->pstg) {
            hr = got.pstg->CopyTo(0, nullptr, nullptr, pmedium->pstg);
        }
        ReleaseStgMedium(&got);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *pformatetc) override
    {
        if (!pformatetc)
            return E_INVALIDARG;
        FORMATETC offered{};
        if (IDataObject *source = liveSourceFor(pformatetc->cfFormat, &offered)) {
            source->Release();
            return (offered.tymed & pformatetc->tymed) ? S_OK : DV_E_TYMED;
        }
        if (!IsClipboardFormatAvailable(pformatetc->cfFormat))
            return DV_E_FORMATETC;
        return (allowedTymeds(pformatetc->cfFormat) & pformatetc->tymed) ? S_OK : DV_E_TYMED;
    }

private:
    HRESULT enumerateFormats(IEnumFORMATETC **ppenumFormatEtc) override
    {
        std::vector<FORMATETC> formats;
        {
            OleClipboard &state = oleClipboard();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (describesClipboard(state)) {
                *ppenumFormatEtc = createFormatEnumerator(state.formats);
                return S_OK;
            }
        }
        if (!OpenClipboard(nullptr))
            return CLIPBRD_E_CANT_OPEN;
        for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
            FORMATETC entry{};
            entry.cfFormat = static_cast<CLIPFORMAT>(format);
            entry.dwAspect = DVASPECT_CONTENT;
            entry.lindex = -1;
            entry.tymed = clipboardTymeds(entry.cfFormat);
            formats.push_back(entry);
        }
        CloseClipboard();
        *ppenumFormatEtc = createFormatEnumerator(formats);
        return S_OK;
    }

    // The tymeds in which the clipboard's data of the format is handed out. Global
    // memory also goes out as a stream or a storage over a copy when only those are
    // asked for; content an OLE object set and that was flushed since goes out first
    // in the tymed the object offered it in.
    static DWORD allowedTymeds(CLIPFORMAT format)
    {
        DWORD tymeds = clipboardTymeds(format);
        if (tymeds == TYMED_HGLOBAL)
            tymeds |= TYMED_ISTREAM | TYMED_ISTORAGE;
        return tymeds;
    }

    static DWORD preferredTymeds(CLIPFORMAT format, DWORD mask)
    {
        if (clipboardTymeds(format) != TYMED_HGLOBAL)
            return mask;
        DWORD offered = 0;
        {
            OleClipboard &state = oleClipboard();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (describesClipboard(state))
                for (const FORMATETC &entry : state.formats)
                    if (entry.cfFormat == format)
                        offered |= entry.tymed & (TYMED_ISTREAM | TYMED_ISTORAGE);
        }
        if (mask & offered)
            return mask & offered;
        if (mask & TYMED_HGLOBAL)
            return TYMED_HGLOBAL;
        return mask;
    }

    static HRESULT getFromClipboard(const FORMATETC &request, STGMEDIUM &medium)
    {
        if (!OpenClipboard(nullptr))
            return CLIPBRD_E_CANT_OPEN;
        HRESULT hr = S_OK;
        if (!IsClipboardFormatAvailable(request.cfFormat)) {
            hr = DV_E_FORMATETC;
        } else {
            const DWORD mask = allowedTymeds(request.cfFormat) & request.tymed;
            HANDLE data = mask ? GetClipboardData(request.cfFormat) : nullptr;
            if (!mask)
                hr = DV_E_TYMED;
            else if (!data)
                hr = DV_E_FORMATETC;
            else
                hr =
                    mediumFromHandle(request.cfFormat, data, preferredTymeds(request.cfFormat, mask), medium);
        }
        CloseClipboard();
        return hr;
    }

    static HRESULT mediumFromHandle(CLIPFORMAT format, HANDLE data, DWORD mask, STGMEDIUM &medium)
    {
        if (mask & TYMED_ISTORAGE) {
            HGLOBAL copy = OleDuplicateData(data, format, 0);
            ILockBytes *bytes = nullptr;
            if (!copy || FAILED(CreateILockBytesOnHGlobal(copy, TRUE, &bytes))) {
                GlobalFree(copy);
                return E_OUTOFMEMORY;
            }
            IStorage *storage = nullptr;
            const HRESULT hr = StgOpenStorageOnILockBytes(
                bytes, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, nullptr, 0,
                &storage);
            bytes->Release();
            if (FAILED(hr))
                return hr;
            medium.tymed = TYMED_ISTORAGE;
            medium.pstg = storage;
            return S_OK;
        }
        if (mask & TYMED_ISTREAM) {
            HGLOBAL copy = OleDuplicateData(data, format, 0);
            IStream *stream = nullptr;
            if (!copy || FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
                GlobalFree(copy);
                return E_OUTOFMEMORY;
            }
            medium.tymed = TYMED_ISTREAM;
            medium.pstm = stream;
            return S_OK;
        }
        HANDLE copy = OleDuplicateData(data, format, 0);
        if (!copy)
            return E_OUTOFMEMORY;
        medium.tymed = mask & (TYMED_HGLOBAL | TYMED_GDI | TYMED_MFPICT | TYMED_ENHMF);
        medium.hGlobal = copy;
        return S_OK;
    }
};

struct ResetRegistration
{
    ResetRegistration()
    {
        addResetHook([] {
            OleClipboard &state = oleClipboard();
            IDataObject *source = nullptr;
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                source = takeSource(state);
                freeFormats(state.formats);
                state.active = false;
                state.window = nullptr;
            }
            if (source)
                source->Release();
        });
    }
};

ResetRegistration s_resetRegistration;

} // namespace

HRESULT WINAPI OleInitialize(LPVOID)
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr))
        return hr;
    return ++oleInitCount() == 1 ? S_OK : S_FALSE;
}

void WINAPI OleUninitialize(void)
{
    if (oleInitCount() <= 0)
        return;
    if (--oleInitCount() == 0 && t_clipboardWindow) {
        HWND window = t_clipboardWindow;
        bool ours = false;
        {
            OleClipboard &state = oleClipboard();
            std::lock_guard<std::mutex> lock(state.mutex);
            ours = state.window == window && state.source;
        }
        if (ours)
            OleFlushClipboard();
        t_clipboardWindow = nullptr;
        if (IsWindow(window))
            DestroyWindow(window);
    }
    CoUninitialize();
}

HRESULT WINAPI OleSetClipboard(LPDATAOBJECT pDataObj)
{
    if (!isOleInitialized())
        return CO_E_NOTINITIALIZED;
    HWND window = threadClipboardWindow();
    if (!window)
        return E_OUTOFMEMORY;

    std::vector<FORMATETC> formats;
    if (pDataObj) {
        IEnumFORMATETC *enumerator = nullptr;
        if (FAILED(pDataObj->EnumFormatEtc(DATADIR_GET, &enumerator)) || !enumerator)
            return E_FAIL;
        FORMATETC format;
        ULONG fetched = 0;
        while (enumerator->Next(1, &format, &fetched) == S_OK && fetched == 1)
            formats.push_back(format);
        enumerator->Release();
    }

    if (!OpenClipboard(window)) {
        freeFormats(formats);
        return CLIPBRD_E_CANT_OPEN;
    }
    // The previous object goes before the clipboard is emptied, so that emptying
    // does not wait for the thread that set it.
    OleClipboard &state = oleClipboard();
    IDataObject *previous = nullptr;
    std::vector<FORMATETC> previousFormats;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        previous = takeSource(state);
        previousFormats.swap(state.formats);
        state.active = false;
    }
    if (previous)
        previous->Release();
    freeFormats(previousFormats);

    if (!EmptyClipboard()) {
        CloseClipboard();
        freeFormats(formats);
        return CLIPBRD_E_CANT_EMPTY;
    }
    HRESULT hr = S_OK;
    std::vector<CLIPFORMAT> offered;
    for (const FORMATETC &format : formats) {
        if (std::find(offered.begin(), offered.end(), format.cfFormat) != offered.end())
            continue;
        offered.push_back(format.cfFormat);
        // A promise answers null; only the last error tells a failure.
        SetLastError(ERROR_SUCCESS);
        if (!SetClipboardData(format.cfFormat, nullptr) && GetLastError() != ERROR_SUCCESS)
            hr = CLIPBRD_E_CANT_SET;
    }
    if (pDataObj) {
        pDataObj->AddRef();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.source = pDataObj;
        state.window = window;
        state.formats.swap(formats);
        state.generation = clipboardGeneration();
        state.active = true;
    }
    freeFormats(formats);
    if (!CloseClipboard())
        return CLIPBRD_E_CANT_CLOSE;
    return hr;
}

HRESULT WINAPI OleGetClipboard(LPDATAOBJECT *ppDataObj)
{
    if (!ppDataObj)
        return E_INVALIDARG;
    *ppDataObj = new ClipboardDataObject;
    return S_OK;
}

HRESULT WINAPI OleFlushClipboard(void)
{
    renderAllAndRelease();
    return S_OK;
}

HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj)
{
    if (!pDataObj)
        return S_FALSE;
    OleClipboard &state = oleClipboard();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.source == pDataObj && describesClipboard(state) ? S_OK : S_FALSE;
}
