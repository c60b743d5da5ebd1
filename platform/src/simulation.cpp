// Simulated applications: a thread with a Qt event loop that owns a window of a
// simulated process, and the editor child window that pastes.
#include "clipboard.h"
#include "com.h"
#include "dib.h"
#include "globalmemory.h"
#include "littleendian.h"
#include "metafiles.h"
#include "oledata.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <shellapi.h>

#include <QBuffer>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace kplatform {
namespace control {

namespace {

// WM_APP + 0x100 is 0x8100, in the range that Windows leaves to applications, so no system message
// collides with it. runOnThread sends it with the address of a std::function in lParam, and
// applicationProc calls that function.
const UINT kRunMessage = WM_APP + 0x100;
const char16_t kApplicationClass[] = u"KPlatformSimulatedApplication";
const char16_t kEditorClass[] = u"KPlatformSimulatedEditor";

// The clipboard handle for a format's bytes, as ClipboardData describes them.
HANDLE handleFromBytes(UINT format, const std::vector<unsigned char> &bytes)
{
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Bitmap:
        return bitmapFromPackedDib(bytes.data(), bytes.size());
    case ClipboardHandleKind::EnhMetaFile:
        return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    case ClipboardHandleKind::MetaFilePicture: {
        // The stored form has a fixed 16-byte prefix: mm, xExt and yExt as DWORDs at 0, 4 and 8,
        // then four bytes that are not read. It is not a raw METAFILEPICT, whose size depends on
        // the width of a handle. An input of 100 bytes leaves 84 for SetMetaFileBitsEx.
        if (bytes.size() < 16)
            return nullptr;
        METAFILEPICT picture{};
        picture.mm = static_cast<LONG>(readDword(bytes.data()));
        picture.xExt = static_cast<LONG>(readDword(bytes.data() + 4));
        picture.yExt = static_cast<LONG>(readDword(bytes.data() + 8));
        picture.hMF = SetMetaFileBitsEx(static_cast<UINT>(bytes.size() - 16), bytes.data() + 16);
        if (!picture.hMF)
            return nullptr;
        HANDLE block = globalFromBytes(&picture, sizeof(picture));
        // On success the block carries hMF and whoever takes the block takes the metafile too.
        // Without a block nothing refers to the metafile, so it is deleted here.
        if (!block)
            DeleteMetaFile(picture.hMF);
        return block;
    }
    case ClipboardHandleKind::Memory:
        return globalFromBytes(bytes.data(), bytes.size());
    default:
        return nullptr; // palettes and other GDI objects are not simulated
    }
}

// The reverse of handleFromBytes, used by paste. It copies the contents out and leaves the handle
// alone, because a handle from GetClipboardData still belongs to the clipboard. A handle that
// can't be read gives empty bytes.
std::vector<unsigned char> bytesFromHandle(UINT format, HANDLE handle)
{
    std::vector<unsigned char> bytes;
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Bitmap:
        return packedDibFromBitmap(static_cast<HBITMAP>(handle), false);
    case ClipboardHandleKind::EnhMetaFile: {
        auto metafile = lookupGdiObjectAs<EnhMetaFileObject>(handle);
        return metafile ? metafile->bits : bytes;
    }
    case ClipboardHandleKind::MetaFilePicture: {
        if (!globalBytes(handle, bytes) || bytes.size() < sizeof(METAFILEPICT))
            return {};
        // The struct is copied out of the byte vector rather than read through a cast pointer, so
        // alignment does not matter. A block shorter than a METAFILEPICT was already turned away
        // above.
        METAFILEPICT picture;
        std::memcpy(&picture, bytes.data(), sizeof(picture));
        auto metafile = lookupGdiObjectAs<MetaFileObject>(picture.hMF);
        std::vector<unsigned char> out;
        appendDword(out, static_cast<DWORD>(picture.mm));
        appendDword(out, static_cast<DWORD>(picture.xExt));
        appendDword(out, static_cast<DWORD>(picture.yExt));
        // Fills bytes 12 to 15, so that the metafile bits start at 16, where handleFromBytes looks
        // for them. If hMF can't be looked up, the result is just this 16-byte prefix.
        appendDword(out, 0);
        if (metafile)
            out.insert(out.end(), metafile->bits.begin(), metafile->bits.end());
        return out;
    }
    case ClipboardHandleKind::Memory:
        globalBytes(handle, bytes);
        return bytes;
    default:
        return bytes;
    }
}

std::vector<unsigned char> toBytes(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A packed DIB of the image: BITMAPINFOHEADER, 32 bits BI_RGB, rows bottom up.
std::vector<unsigned char> packedDibOfImage(const QImage &source)
{
    // Conversion gives 4 bytes per pixel whatever the source format was, so the row copies below
    // have a known length. Such rows are always a multiple of 4 bytes, which is the DIB row
    // alignment, and need no padding. A 2 x 3 image takes 40 + 2 * 3 * 4 = 64 bytes.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = image.width();
    header.biHeight = image.height();
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(image.width() * image.height() * 4);
    std::vector<unsigned char> bytes(sizeof(header) + header.biSizeImage);
    std::memcpy(bytes.data(), &header, sizeof(header));
    unsigned char *row = bytes.data() + sizeof(header);
    // A positive biHeight means the bottom row comes first, so the rows are copied from the last
    // to the first. For a height of 3 the order is y = 2, 1, 0.
    for (int y = image.height() - 1; y >= 0; --y) {
        // ARGB32 is B, G, R, A in memory on a little-endian machine: DIB order.
        std::memcpy(row, image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
        row += static_cast<size_t>(image.width()) * 4;
    }
    return bytes;
}

// GetData calls per format. The application and its data objects hold this through a shared_ptr,
// because a data object is reference counted and may live on after the application. It has its own
// mutex, so that counting needs nothing from SimulatedApplication::Private.
struct OleRequestCounts
{
    std::mutex mutex;
    std::map<UINT, int> requests;
};

// A fresh medium for one format of a data object, or a failure.
HRESULT makeMedium(const OleClipboardData &data, STGMEDIUM &medium)
{
    // Zeroing leaves pUnkForRelease null, so the receiver's ReleaseStgMedium frees the contents
    // itself. It also leaves tymed at TYMED_NULL until the very end, so a medium that failed half
    // way does not claim to hold anything.
    std::memset(&medium, 0, sizeof(medium));
    switch (data.tymed) {
    case TYMED_HGLOBAL:
        medium.hGlobal = globalFromBytes(data.bytes.data(), data.bytes.size());
        if (!medium.hGlobal)
            return E_OUTOFMEMORY;
        break;
    case TYMED_ISTREAM: {
        HGLOBAL block = globalFromBytes(data.bytes.data(), data.bytes.size());
        // TRUE hands the block to the stream, which frees it on its last release. Only if no
        // stream was made does the block have to be freed here.
        if (!block || FAILED(CreateStreamOnHGlobal(block, TRUE, &medium.pstm))) {
            GlobalFree(block);
            return E_OUTOFMEMORY;
        }
        LARGE_INTEGER position;
        // The receiver gets the stream with its pointer at this position, not rewound. With 10
        // bytes and a position of 10, a reader that does not seek to the start first reads
        // nothing.
        position.QuadPart = static_cast<LONGLONG>(data.streamPosition);
        medium.pstm->Seek(position, STREAM_SEEK_SET, nullptr);
        break;
    }
    case TYMED_ISTORAGE: {
        ILockBytes *lockBytes = nullptr;
        // A null handle makes the byte array allocate its own memory, and TRUE makes it free that
        // memory when it is released. The storage takes its own reference, so ours can be dropped
        // right after the creation, whether that worked or not.
        if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes)))
            return E_OUTOFMEMORY;
        const HRESULT created = StgCreateDocfileOnILockBytes(
            lockBytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &medium.pstg);
        lockBytes->Release();
        if (FAILED(created))
            return created;
        for (const StorageStream &element : data.streams) {
            IStream *stream = nullptr;
            HRESULT hr =
                medium.pstg->CreateStream(reinterpret_cast<const OLECHAR *>(element.name.c_str()),
                                          STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
            if (SUCCEEDED(hr)) {
                hr = stream->Write(element.bytes.data(), static_cast<ULONG>(element.bytes.size()), nullptr);
                stream->Release();
            }
            if (FAILED(hr)) {
                // Releasing the storage also frees the memory under it. The pointer is cleared so
                // that the caller is not left with a released one.
                medium.pstg->Release();
                medium.pstg = nullptr;
                return hr;
            }
        }
        medium.pstg->Commit(STGC_DEFAULT);
        break;
    }
    case TYMED_GDI:
        medium.hBitmap = static_cast<HBITMAP>(handleFromBytes(CF_BITMAP, data.bytes));
        if (!medium.hBitmap)
            return E_OUTOFMEMORY;
        break;
    case TYMED_ENHMF:
        medium.hEnhMetaFile = static_cast<HENHMETAFILE>(handleFromBytes(CF_ENHMETAFILE, data.bytes));
        if (!medium.hEnhMetaFile)
            return E_OUTOFMEMORY;
        break;
    case TYMED_MFPICT:
        medium.hMetaFilePict = handleFromBytes(CF_METAFILEPICT, data.bytes);
        if (!medium.hMetaFilePict)
            return E_OUTOFMEMORY;
        break;
    default:
        return DV_E_TYMED;
    }
    // Set only once the contents exist; each failure above returns before it.
    medium.tymed = data.tymed;
    return S_OK;
}

// The data object of SimulatedApplication::copyWithOle: a fixed list of formats,
// a fresh medium for every request.
class SimulatedDataObject : public GetOnlyDataObject
{
public:
    SimulatedDataObject(std::vector<OleClipboardData> formats, std::shared_ptr<OleRequestCounts> counts)
        : m_formats(std::move(formats)), m_counts(std::move(counts))
    {}

    // Counts the request only after a matching entry is found, so refused formats and QueryGetData
    // calls do not show up in oleDataRequests. A match whose medium then can't be made is still
    // counted. The counter's lock is released before the medium is built.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) override
    {
        if (!pformatetcIn || !pmedium)
            return E_INVALIDARG;
        std::memset(pmedium, 0, sizeof(*pmedium));
        const OleClipboardData *data = nullptr;
        const HRESULT hr = find(*pformatetcIn, &data);
        if (FAILED(hr))
            return hr;
        {
            std::lock_guard<std::mutex> lock(m_counts->mutex);
            ++m_counts->requests[data->format];
        }
        return makeMedium(*data, *pmedium);
    }

    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *pformatetc) override
    {
        if (!pformatetc)
            return E_INVALIDARG;
        return find(*pformatetc, nullptr);
    }

private:
    HRESULT enumerateFormats(IEnumFORMATETC **ppenumFormatEtc) override
    {
        std::vector<FORMATETC> formats;
        // One entry per offered item, in the order given. A format offered in two media appears
        // twice, once with each tymed.
        for (const OleClipboardData &data : m_formats) {
            FORMATETC entry{};
            entry.cfFormat = static_cast<CLIPFORMAT>(data.format);
            entry.dwAspect = DVASPECT_CONTENT;
            entry.lindex = -1;
            entry.tymed = data.tymed;
            formats.push_back(entry);
        }
        *ppenumFormatEtc = createFormatEnumerator(formats);
        return *ppenumFormatEtc ? S_OK : E_OUTOFMEMORY;
    }

    // Finds the first offered item with the wanted format and a medium the caller accepts. The
    // wanted tymed is a bit mask: TYMED_HGLOBAL | TYMED_ISTREAM is 1 | 4 = 5 and matches an item
    // with TYMED_ISTREAM, 4. QueryGetData passes null for `data`, as it needs only the result
    // code.
    HRESULT find(const FORMATETC &wanted, const OleClipboardData **data) const
    {
        if (wanted.dwAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        bool formatFound = false;
        for (const OleClipboardData &candidate : m_formats) {
            if (candidate.format != wanted.cfFormat)
                continue;
            // The search goes on after a medium mismatch, since the same format may be listed
            // again with another medium. The flag then separates "format not offered" from
            // "offered, but not in that medium".
            formatFound = true;
            if (candidate.tymed & wanted.tymed) {
                if (data)
                    *data = &candidate;
                return S_OK;
            }
        }
        return formatFound ? DV_E_TYMED : DV_E_FORMATETC;
    }

    // Const, so the pointers that find hands out into this vector stay valid as long as the object
    // does.
    const std::vector<OleClipboardData> m_formats;
    std::shared_ptr<OleRequestCounts> m_counts;
};

} // namespace

// The state shared between the application's thread, which runs the window procedures and tasks,
// and the threads that call SimulatedApplication. The title, process id and thread object are set
// before the thread starts. `oleInitialized` stays on the application's thread, and the OLE counts
// have their own lock. The other fields are guarded by `mutex`.
struct SimulatedApplication::Private
{
    std::u16string title;
    DWORD processId = 0;

    // Not recursive, and so never held across a call that can send messages to our own windows.
    // EmptyClipboard, for example, sends WM_DESTROYCLIPBOARD to the owner, and that handler takes
    // this lock.
    std::mutex mutex;
    std::condition_variable startedCondition;
    bool started = false;
    HWND window = nullptr;
    HWND editor = nullptr;
    DWORD threadId = 0;
    QObject *context = nullptr; // lives on the application's thread

    // The formats of the last copy(), kept so that delayed ones can be rendered on request.
    // Emptied when WM_DESTROYCLIPBOARD says that the clipboard no longer holds them.
    std::vector<ClipboardData> offered;
    // How many more render requests for a format go unanswered; render counts it down to zero.
    std::map<UINT, int> refusals;
    std::map<UINT, int> renderRequests;
    int renderAllRequests = 0;
    int destroyClipboardMessages = 0;
    bool holding = false;

    // In order of preference: paste takes the first one that yields a handle.
    std::vector<UINT> pasteFormats{CF_UNICODETEXT};
    std::vector<ReceivedKey> keys;
    // Characters from WM_CHAR only. `editorText` holds these and the pasted text as well, in the
    // order of arrival.
    std::u16string typed;
    std::u16string editorText;
    std::vector<Paste> pastes;
    int failedPastes = 0;

    // Pauses of the application's thread (delayed rendering, not responding):
    // each waits on `pauseCondition` until its time is up, its release counter
    // moves or the application ends.
    std::condition_variable pauseCondition;
    bool ending = false;
    // Milliseconds per format; a negative value waits until releaseRendering or the end of the
    // application.
    std::map<UINT, int> renderDelays;
    // Counters rather than flags: a pause remembers the value at its start and ends when it
    // changes. A release therefore ends the pauses under way, but has no effect on one that begins
    // later, and nobody has to reset anything.
    unsigned renderReleases = 0;
    unsigned respondingResumes = 0;
    bool notResponding = false;

    bool oleInitialized = false; // the application's thread only
    std::shared_ptr<OleRequestCounts> oleRequests = std::make_shared<OleRequestCounts>();

    std::vector<ReceivedCopyData> copyData;

    class Thread : public QThread
    {
    public:
        explicit Thread(Private *owner) : m_owner(owner) {}

    protected:
        void run() override
        {
            // exec() is protected in QThread, so the event loop is handed over as a lambda made
            // inside the subclass.
            m_owner->runThread([this] { exec(); });
        }

    private:
        Private *m_owner;
    };
    std::unique_ptr<Thread> thread;

    // Null for messages that arrive before WM_NCCREATE has stored the pointer; the window
    // procedures pass those to DefWindowProcW.
    static Private *of(HWND hwnd)
    {
        return reinterpret_cast<Private *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }

    static LRESULT CALLBACK applicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            // lpCreateParams is the last argument of CreateWindowExW, here the Private object.
            // TRUE must be returned, because FALSE would cancel the creation.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return TRUE;
        }
        Private *self = of(hwnd);
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
        // lParam points at a function in the sender's frame. That works only because the message
        // is sent and not posted: the sender is blocked until this returns.
        case kRunMessage:
            (*reinterpret_cast<const std::function<void()> *>(lParam))();
            return 0;
        case WM_RENDERFORMAT:
            self->render(static_cast<UINT>(wParam));
            return 0;
        case WM_RENDERALLFORMATS:
            self->renderAll(hwnd);
            return 0;
        case WM_DESTROYCLIPBOARD: {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->destroyClipboardMessages;
            // The system has dropped the offer, so a later render finds nothing to supply. copy()
            // must therefore fill `offered` after it calls EmptyClipboard, not before.
            self->offered.clear();
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    // Records key messages, builds up the text and pastes on Ctrl+V. Key messages end here with 0
    // and do not reach DefWindowProcW, so system keys such as Alt+F4 have no default effect.
    static LRESULT CALLBACK editorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return TRUE;
        }
        Private *self = of(hwnd);
        if (!self || !isKeyMessage(message))
            return DefWindowProcW(hwnd, message, wParam, lParam);
        // Leaves out control characters and DEL. Ctrl+V arrives as WM_CHAR 0x16, for instance: it
        // is recorded in `keys` but adds no text, since the paste itself comes from the WM_KEYDOWN
        // of V.
        const bool printable = message == WM_CHAR && wParam >= 0x20 && wParam != 0x7F;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->keys.push_back({message, wParam, lParam});
            if (printable)
                self->typed += static_cast<char16_t>(wParam);
        }
        if (printable)
            self->appendEditorText(hwnd, std::u16string(1, static_cast<char16_t>(wParam)));
        // The key state of this thread says whether Ctrl was down when V went down.
        if (message == WM_KEYDOWN && wParam == 'V' && GetKeyState(VK_CONTROL) < 0)
            self->paste(hwnd);
        return 0;
    }

    // The range 0x100 to 0x106 takes in key down and up, characters, dead characters, and the
    // system variants up to WM_SYSCHAR.
    static bool isKeyMessage(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR; }

    // The procedure of windows made by createWindow. The data behind lParam is valid only while
    // the message is handled, so the bytes are copied. A null pointer or a zero size gives an
    // entry with empty bytes. The 1 returned is what the sender gets from SendMessageW.
    static LRESULT CALLBACK copyDataProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return TRUE;
        }
        Private *self = of(hwnd);
        if (!self || message != WM_COPYDATA || !lParam)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        ReceivedCopyData received;
        received.window = hwnd;
        received.wParam = wParam;
        received.dwData = copy->dwData;
        if (copy->lpData && copy->cbData) {
            const auto *bytes = static_cast<const unsigned char *>(copy->lpData);
            received.bytes.assign(bytes, bytes + copy->cbData);
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        self->copyData.push_back(std::move(received));
        return 1;
    }

    // Waits with `lock` held until `milliseconds` pass (never, when negative),
    // `counter` moves or the application ends.
    void pause(std::unique_lock<std::mutex> &lock, int milliseconds, const unsigned &counter)
    {
        const unsigned start = counter;
        const auto over = [&] { return ending || counter != start; };
        if (milliseconds < 0)
            pauseCondition.wait(lock, over);
        else
            pauseCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), over);
    }

    void appendEditorText(HWND editorWindow, const std::u16string &text)
    {
        std::u16string now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            editorText += text;
            now = editorText;
        }
        // SetWindowTextW sends WM_SETTEXT to the window procedure, so it works on a copy of the
        // text with the lock already released.
        SetWindowTextW(editorWindow, now.c_str());
    }

    // Answers WM_RENDERFORMAT. Whoever asks for the data has the clipboard open already, so it
    // must not be opened here. Returning without SetClipboardData leaves the requester without a
    // handle.
    void render(UINT format)
    {
        ClipboardData data;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Counted before the delay and the refusal, so a test can see that a request has come
            // in while its rendering is still held up.
            ++renderRequests[format];
            auto delay = renderDelays.find(format);
            if (delay != renderDelays.end())
                pause(lock, delay->second, renderReleases);
            auto refused = refusals.find(format);
            if (refused != refusals.end() && refused->second > 0) {
                // After refuseFormat(format, 2) the first two requests return here with nothing
                // rendered, and the third goes on to the data.
                --refused->second;
                return;
            }
            auto found = std::find_if(offered.begin(), offered.end(),
                                      [format](const ClipboardData &item) { return item.format == format; });
            if (found == offered.end())
                return;
            data = *found;
        }
        HANDLE handle = handleFromBytes(format, data.bytes);
        // A successful SetClipboardData passes the handle to the system, which frees it. After a
        // failure it is still ours and must be released.
        if (handle && !SetClipboardData(format, handle))
            releaseClipboardData(format, handle);
    }

    // Answers WM_RENDERALLFORMATS, sent when the owner window is destroyed with formats still
    // promised. The items are copied under the lock and rendered without it. Delays and refusals
    // do not apply here, and renderRequests does not count these items.
    void renderAll(HWND hwnd)
    {
        std::vector<ClipboardData> delayed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++renderAllRequests;
            for (const auto &item : offered) {
                if (item.delayed)
                    delayed.push_back(item);
            }
        }
        // As the owner must: open the clipboard, check it still owns it, render, close.
        if (!OpenClipboard(hwnd))
            return;
        // Another program may have taken the clipboard before it was opened here. Rendering then
        // would add our data to that program's contents.
        if (GetClipboardOwner() == hwnd) {
            for (const auto &item : delayed) {
                HANDLE handle = handleFromBytes(item.format, item.bytes);
                if (handle && !SetClipboardData(item.format, handle))
                    releaseClipboardData(item.format, handle);
            }
        }
        CloseClipboard();
    }

    // Takes the first preferred format that is available and yields a handle; one whose owner does
    // not render it is passed over for the next. A clipboard that can't be opened, or that offers
    // nothing usable, counts as a failed paste.
    void paste(HWND hwnd)
    {
        std::vector<UINT> preference;
        {
            std::lock_guard<std::mutex> lock(mutex);
            preference = pasteFormats;
        }
        Paste result;
        bool pasted = false;
        if (OpenClipboard(hwnd)) {
            for (UINT format : preference) {
                if (!IsClipboardFormatAvailable(format))
                    continue;
                HANDLE handle = GetClipboardData(format);
                if (!handle)
                    continue;
                result.format = format;
                // Copied before CloseClipboard, because the handle belongs to the clipboard and
                // may be gone once it is closed.
                result.bytes = bytesFromHandle(format, handle);
                if (format == CF_UNICODETEXT) {
                    // The division drops an odd last byte. The text ends at the first zero, since
                    // a memory block can be larger than its text; without a zero, find gives npos
                    // and all of it is kept.
                    std::u16string text(result.bytes.size() / 2, u'\0');
                    std::memcpy(&text[0], result.bytes.data(), text.size() * 2);
                    result.text = text.substr(0, text.find(u'\0'));
                } else if (format == CF_TEXT || format == CF_OEMTEXT) {
                    const auto *bytes = reinterpret_cast<const char *>(result.bytes.data());
                    const size_t length =
                        std::find(result.bytes.begin(), result.bytes.end(), 0) - result.bytes.begin();
                    result.text = QString::fromUtf8(bytes, static_cast<int>(length)).toStdU16String();
                }
                pasted = true;
                break;
            }
            CloseClipboard();
        }
        // Copied first, because `result` is moved into `pastes` below while the text is still
        // needed for the editor. A paste without text, such as a bitmap, is recorded but leaves
        // the editor as it was.
        const std::u16string text = result.text;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pasted)
                pastes.push_back(std::move(result));
            else
                ++failedPastes;
        }
        if (pasted && !text.empty())
            appendEditorText(hwnd, text);
    }

    // Sets up the application on its thread, runs `loop` (its event loop), tears down.
    void runThread(const std::function<void()> &loop)
    {
        ScopedProcess scope(processId);
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.hInstance = instance;
        windowClass.lpfnWndProc = &applicationProc;
        windowClass.lpszClassName = kApplicationClass;
        RegisterClassExW(&windowClass); // an existing class is fine
        windowClass.lpfnWndProc = &editorProc;
        windowClass.lpszClassName = kEditorClass;
        RegisterClassExW(&windowClass);

        // Created here so that it belongs to this thread: timers and queued calls given it as
        // context run in this thread's event loop. Other threads reach it through `context`, which
        // is cleared under the lock before this object is destroyed.
        QObject timerContext;
        const HWND main = CreateWindowExW(0, kApplicationClass, title.c_str(), WS_OVERLAPPED | WS_VISIBLE, 0,
                                          0, 800, 600, nullptr, nullptr, instance, this);
        const HWND child = CreateWindowExW(0, kEditorClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, main,
                                           nullptr, instance, this);
        SetFocus(child);
        {
            std::lock_guard<std::mutex> lock(mutex);
            window = main;
            editor = child;
            threadId = GetCurrentThreadId();
            context = &timerContext;
            // Set together with the handles under the lock, so when the constructor sees it, the
            // window, editor and thread id are in place.
            started = true;
        }
        startedCondition.notify_all();

        loop();

        // As a program that exits: OLE's end flushes what it put on the clipboard.
        if (oleInitialized)
            OleUninitialize();
        // Gone on its own thread, while this object still lives: a clipboard it owns
        // gets WM_RENDERALLFORMATS now.
        DestroyWindow(main);
        std::lock_guard<std::mutex> lock(mutex);
        context = nullptr;
    }

    // Runs the task on the application's thread; a send keeps the caller handling
    // messages sent to its own windows while it waits.
    void runOnThread(const std::function<void()> &task)
    {
        HWND target = nullptr;
        DWORD owner = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = window;
            owner = threadId;
        }
        // The lock is released by now, because tasks take it themselves, as the one in copy() does
        // through window(). On the application's own thread the task is simply called.
        if (GetCurrentThreadId() == owner) {
            task();
            return;
        }
        SendMessageW(target, kRunMessage, 0, reinterpret_cast<LPARAM>(&task));
    }
};

ClipboardData ClipboardData::unicodeText(const std::u16string &text, bool delayed)
{
    ClipboardData data;
    data.format = CF_UNICODETEXT;
    const auto *begin = reinterpret_cast<const unsigned char *>(text.c_str());
    // The + 1 takes the terminating zero that c_str() provides: "ab" becomes (2 + 1) * 2 = 6
    // bytes.
    data.bytes.assign(begin, begin + (text.size() + 1) * sizeof(char16_t));
    data.delayed = delayed;
    return data;
}

ClipboardData ClipboardData::text(const std::string &utf8, bool delayed)
{
    ClipboardData data;
    data.format = CF_TEXT;
    data.bytes.assign(utf8.begin(), utf8.end());
    data.bytes.push_back(0);
    data.delayed = delayed;
    return data;
}

ClipboardData ClipboardData::registered(const std::u16string &name, std::vector<unsigned char> bytes,
                                        bool delayed)
{
    ClipboardData data;
    data.format = RegisterClipboardFormatW(name.c_str());
    data.bytes = std::move(bytes);
    data.delayed = delayed;
    return data;
}

ClipboardData ClipboardData::html(const std::string &fragmentUtf8, const std::string &sourceUrl, bool delayed)
{
    // The offsets are written as 10 digits, so the header's length is known first.
    const std::string prefix = "<html><body>\r\n<!--StartFragment-->";
    const std::string suffix = "<!--EndFragment-->\r\n</body>\r\n</html>";
    const auto header = [&](size_t startHtml, size_t endHtml, size_t startFragment, size_t endFragment) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
                      "EndFragment:%010zu\r\n",
                      startHtml, endHtml, startFragment, endFragment);
        std::string result = text;
        if (!sourceUrl.empty())
            result += "SourceURL:" + sourceUrl + "\r\n";
        return result;
    };
    // A trial header with zeros has the same length as the real one. Without a source URL that is
    // 105 bytes, and the prefix adds 34. For the fragment "abc" the offsets are StartHTML 105,
    // StartFragment 139, EndFragment 142 and, after the 36-byte suffix, EndHTML 178.
    const size_t headerLength = header(0, 0, 0, 0).size();
    const size_t startFragment = headerLength + prefix.size();
    const size_t endFragment = startFragment + fragmentUtf8.size();
    const size_t endHtml = endFragment + suffix.size();
    const std::string text =
        header(headerLength, endHtml, startFragment, endFragment) + prefix + fragmentUtf8 + suffix;
    std::vector<unsigned char> bytes(text.begin(), text.end());
    // The terminating zero lies beyond EndHTML and is not counted in any offset.
    bytes.push_back(0);
    return registered(u"HTML Format", std::move(bytes), delayed);
}

ClipboardData ClipboardData::fileList(const std::vector<std::u16string> &paths, bool delayed)
{
    DROPFILES header{};
    // The names start right after the header. Each path ends in a zero and one more zero ends the
    // list: "C:\a" and "C:\b" take 5 + 5 + 1 = 11 characters, or 22 bytes, after the 20-byte
    // header.
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::u16string names;
    for (const auto &path : paths) {
        names += path;
        names += u'\0';
    }
    names += u'\0';
    ClipboardData data;
    data.format = CF_HDROP;
    data.bytes.resize(sizeof(header) + names.size() * sizeof(char16_t));
    std::memcpy(data.bytes.data(), &header, sizeof(header));
    std::memcpy(data.bytes.data() + sizeof(header), names.data(), names.size() * sizeof(char16_t));
    data.delayed = delayed;
    return data;
}

ClipboardData ClipboardData::png(const QImage &image, bool delayed)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return registered(u"PNG", toBytes(bytes), delayed);
}

ClipboardData ClipboardData::dib(const QImage &image, bool delayed)
{
    ClipboardData data;
    data.format = CF_DIB;
    data.bytes = packedDibOfImage(image);
    data.delayed = delayed;
    return data;
}

// Keeps the packed DIB as its bytes and changes only the format. handleFromBytes makes a real
// HBITMAP from them when the clipboard needs a handle.
ClipboardData ClipboardData::bitmap(const QImage &image, bool delayed)
{
    ClipboardData data = dib(image, delayed);
    data.format = CF_BITMAP;
    return data;
}

OleClipboardData OleClipboardData::global(UINT format, std::vector<unsigned char> bytes)
{
    OleClipboardData data;
    data.format = format;
    data.tymed = TYMED_HGLOBAL;
    data.bytes = std::move(bytes);
    return data;
}

OleClipboardData OleClipboardData::stream(UINT format, std::vector<unsigned char> bytes, ULONGLONG position)
{
    OleClipboardData data;
    data.format = format;
    data.tymed = TYMED_ISTREAM;
    data.bytes = std::move(bytes);
    data.streamPosition = position;
    return data;
}

OleClipboardData OleClipboardData::storage(UINT format, std::vector<StorageStream> streams)
{
    OleClipboardData data;
    data.format = format;
    data.tymed = TYMED_ISTORAGE;
    data.streams = std::move(streams);
    return data;
}

SimulatedApplication::SimulatedApplication(const std::u16string &exeName, const std::u16string &exePath,
                                           const std::u16string &title)
    : d(std::make_unique<Private>())
{
    d->title = title;
    d->processId = createProcess(exeName, exePath);
    d->thread = std::make_unique<Private::Thread>(d.get());
    d->thread->start();
    std::unique_lock<std::mutex> lock(d->mutex);
    // Returns only when the windows exist, so window(), editor() and run() can be used right after
    // construction. The predicate covers a thread that was ready before this wait began.
    d->startedCondition.wait(lock, [this] { return d->started; });
}

// The order matters. `ending` first frees the thread from any pause, as the event loop can't act
// on quit() while it is stuck in one. The thread then tears down its window, and only when it has
// finished is its process ended.
SimulatedApplication::~SimulatedApplication()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ending = true;
    }
    d->pauseCondition.notify_all();
    d->thread->quit();
    d->thread->wait();
    endProcess(d->processId);
}

DWORD SimulatedApplication::processId() const
{
    return d->processId;
}

DWORD SimulatedApplication::threadId() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->threadId;
}

HWND SimulatedApplication::window() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->window;
}

HWND SimulatedApplication::editor() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->editor;
}

// Runs on the application's thread, as the clipboard owner should. A format that can't be supplied
// makes the result false, but the remaining ones are still put on the clipboard.
bool SimulatedApplication::copy(const std::vector<ClipboardData> &formats)
{
    bool copied = false;
    run([&] {
        const HWND hwnd = window();
        if (!OpenClipboard(hwnd))
            return;
        EmptyClipboard(); // our own WM_DESTROYCLIPBOARD, if we owned it, forgets the last offer
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->offered = formats;
        }
        copied = true;
        for (const auto &item : formats) {
            // A null handle promises the format: the system sends WM_RENDERFORMAT when somebody
            // asks for it, and render supplies it from `offered`.
            HANDLE handle = item.delayed ? nullptr : handleFromBytes(item.format, item.bytes);
            if (!item.delayed && !handle) {
                copied = false;
                continue;
            }
            // With a null handle SetClipboardData returns null on success as well, so the return
            // value can't tell the two apart and the last error is read too.
            if (!SetClipboardData(item.format, handle) && GetLastError() != ERROR_SUCCESS) {
                releaseClipboardData(item.format, handle);
                copied = false;
            }
        }
        CloseClipboard();
    });
    return copied;
}

// Replaces any count left over from before rather than adding to it; 0 ends the refusals.
void SimulatedApplication::refuseFormat(UINT format, int times)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->refusals[format] = times;
}

// Returns with the clipboard still open, or false if it couldn't be opened. The closing is left to
// a timer on the application's thread, because the thread that opened the clipboard must be the
// one to close it.
bool SimulatedApplication::holdClipboardOpen(int milliseconds)
{
    bool opened = false;
    run([&] {
        if (!OpenClipboard(window()))
            return;
        opened = true;
        QObject *context = nullptr;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->holding = true;
            context = d->context;
        }
        Private *self = d.get();
        QTimer::singleShot(milliseconds, context, [self] {
            CloseClipboard();
            // The clipboard is closed before the flag changes, so once isHoldingClipboard turns
            // false after a hold, others can already open it.
            std::lock_guard<std::mutex> lock(self->mutex);
            self->holding = false;
        });
    });
    return opened;
}

bool SimulatedApplication::isHoldingClipboard() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->holding;
}

bool SimulatedApplication::copyWithOle(const std::vector<OleClipboardData> &formats)
{
    HRESULT hr = E_FAIL;
    run([&] {
        // OLE is initialized per thread, so this happens within the task and only for the first
        // copy. runThread makes the matching OleUninitialize call on the same thread.
        if (!d->oleInitialized) {
            OleInitialize(nullptr);
            d->oleInitialized = true;
        }
        auto *object = new SimulatedDataObject(formats, d->oleRequests);
        hr = OleSetClipboard(object);
        // OleSetClipboard keeps its own reference, so the one from the creation is given up. If it
        // failed, this ends the object.
        object->Release();
    });
    return SUCCEEDED(hr);
}

bool SimulatedApplication::flushOleClipboard()
{
    HRESULT hr = E_FAIL;
    // Must run on the thread that set the data object. OLE then renders the formats to the
    // clipboard and lets go of the object, so later reads no longer reach it.
    run([&] { hr = OleFlushClipboard(); });
    return SUCCEEDED(hr);
}

int SimulatedApplication::oleDataRequests(UINT format) const
{
    std::lock_guard<std::mutex> lock(d->oleRequests->mutex);
    auto found = d->oleRequests->requests.find(format);
    return found == d->oleRequests->requests.end() ? 0 : found->second;
}

void SimulatedApplication::delayRendering(UINT format, int milliseconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->renderDelays[format] = milliseconds;
}

void SimulatedApplication::releaseRendering()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Clearing the delays keeps later requests from waiting, while the counter wakes those
        // that wait already. Both change under the lock, so no request falls between them.
        d->renderDelays.clear();
        ++d->renderReleases;
    }
    d->pauseCondition.notify_all();
}

// Blocks the application's thread inside a queued call, so its event loop handles neither messages
// nor timers until the time is up, resumeResponding is called or the application ends. Nothing
// happens if it is already stuck or its thread has finished.
void SimulatedApplication::stopResponding(int milliseconds)
{
    Private *self = d.get();
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->context || d->notResponding)
        return;
    // From the application's event loop, so that the caller's pending calls to it
    // come first; the caller returns once the thread is stuck.
    QMetaObject::invokeMethod(
        d->context,
        [self, milliseconds] {
            std::unique_lock<std::mutex> pauseLock(self->mutex);
            self->notResponding = true;
            // The caller waits on the same condition variable as the pauses do. That is why it is
            // notify_all throughout: a single wake-up could go to a waiter whose own condition has
            // not changed.
            self->pauseCondition.notify_all();
            self->pause(pauseLock, milliseconds, self->respondingResumes);
            self->notResponding = false;
        },
        Qt::QueuedConnection);
    const unsigned resumes = d->respondingResumes;
    // The lock has been held since before the call was queued, so the queued function can't set
    // the flag until this wait gives the lock up.
    d->pauseCondition.wait(lock,
                           [&] { return d->notResponding || d->ending || d->respondingResumes != resumes; });
}

void SimulatedApplication::resumeResponding()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ++d->respondingResumes;
    }
    d->pauseCondition.notify_all();
}

HWND SimulatedApplication::createWindow(const std::u16string &className, const std::u16string &title,
                                        bool messageOnly)
{
    HWND created = nullptr;
    Private *self = d.get();
    run([&] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.hInstance = instance;
        windowClass.lpfnWndProc = &Private::copyDataProc;
        windowClass.lpszClassName = className.c_str();
        RegisterClassExW(&windowClass); // an existing class is fine: the procedure is set below
        created = CreateWindowExW(0, className.c_str(), title.c_str(), 0, 0, 0, 0, 0,
                                  messageOnly ? HWND_MESSAGE : nullptr, nullptr, instance, self);
        if (!created)
            return;
        // A class registered earlier may have another procedure, and then WM_NCCREATE did not
        // store our pointer. The pointer goes in before the procedure, so copyDataProc finds it
        // from its first message on.
        SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        SetWindowLongPtrW(created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Private::copyDataProc));
    });
    return created;
}

void SimulatedApplication::destroyWindow(HWND window)
{
    // DestroyWindow works only on the thread that created the window, and createWindow made it on
    // this one.
    run([window] { DestroyWindow(window); });
}

std::vector<ReceivedCopyData> SimulatedApplication::receivedCopyData() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->copyData;
}

std::vector<ReceivedCopyData> SimulatedApplication::receivedCopyData(HWND window) const
{
    std::vector<ReceivedCopyData> matching;
    // The other overload returns a copy made under the lock, so its entries can be moved out
    // without touching the record.
    for (auto &entry : receivedCopyData()) {
        if (entry.window == window)
            matching.push_back(std::move(entry));
    }
    return matching;
}

void SimulatedApplication::clearReceivedCopyData()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->copyData.clear();
}

LRESULT SimulatedApplication::sendCopyData(HWND target, ULONG_PTR dwData,
                                           const std::vector<unsigned char> &bytes, WPARAM wParam)
{
    LRESULT result = 0;
    // Sent from the application's thread and without the lock held, so the target may even be one
    // of its own windows, whose copyDataProc takes the lock. The result stays 0 unless the
    // receiver returns something else; copyDataProc returns 1.
    run([&] {
        COPYDATASTRUCT copy{};
        copy.dwData = dwData;
        copy.cbData = static_cast<DWORD>(bytes.size());
        copy.lpData = bytes.empty() ? nullptr : const_cast<unsigned char *>(bytes.data());
        result = SendMessageW(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&copy));
    });
    return result;
}

int SimulatedApplication::renderRequests(UINT format) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Looked up with find, as operator[] would add an entry and can't be used in a const method. A
    // format never asked for gives 0.
    auto found = d->renderRequests.find(format);
    return found == d->renderRequests.end() ? 0 : found->second;
}

int SimulatedApplication::renderAllRequests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->renderAllRequests;
}

int SimulatedApplication::destroyClipboardMessages() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->destroyClipboardMessages;
}

// Replaces the whole list, and its order decides which format wins. With an empty list, every
// paste counts as failed.
void SimulatedApplication::setPasteFormats(const std::vector<UINT> &formats)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pasteFormats = formats;
}

// Returns a copy, like the accessors below, so the caller can go through it while the
// application's thread records more keys.
std::vector<ReceivedKey> SimulatedApplication::receivedKeys() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->keys;
}

std::u16string SimulatedApplication::typedText() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->typed;
}

std::vector<Paste> SimulatedApplication::pastes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pastes;
}

int SimulatedApplication::failedPastes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->failedPastes;
}

std::u16string SimulatedApplication::editorText() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->editorText;
}

// Blocks until the task has finished on the application's thread, which is why tasks may capture
// the caller's locals by reference. While that thread is paused, the call waits as well.
void SimulatedApplication::run(const std::function<void()> &task)
{
    d->runOnThread(task);
}

} // namespace control
} // namespace kplatform
