// Simulated applications: a thread with a Qt event loop that owns a window of a
// simulated process, and the editor child window that pastes.
#include "clipboard.h"
#include "dib.h"
#include "globalmemory.h"
#include "metafiles.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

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

const UINT kRunMessage = WM_APP + 0x100;
const char16_t kApplicationClass[] = u"KPlatformSimulatedApplication";
const char16_t kEditorClass[] = u"KPlatformSimulatedEditor";

DWORD readDword(const unsigned char *p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void appendDword(std::vector<unsigned char> &out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The clipboard handle for a format's bytes, as ClipboardData describes them.
HANDLE handleFromBytes(UINT format, const std::vector<unsigned char> &bytes)
{
    switch (clipboardHandleKind(format)) {
    case ClipboardHandleKind::Bitmap:
        return bitmapFromPackedDib(bytes.data(), bytes.size());
    case ClipboardHandleKind::EnhMetaFile:
        return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    case ClipboardHandleKind::MetaFilePicture: {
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
        METAFILEPICT picture;
        std::memcpy(&picture, bytes.data(), sizeof(picture));
        auto metafile = lookupGdiObjectAs<MetaFileObject>(picture.hMF);
        std::vector<unsigned char> out;
        appendDword(out, static_cast<DWORD>(picture.mm));
        appendDword(out, static_cast<DWORD>(picture.xExt));
        appendDword(out, static_cast<DWORD>(picture.yExt));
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

} // namespace

struct SimulatedApplication::Private
{
    std::u16string title;
    DWORD processId = 0;

    std::mutex mutex;
    std::condition_variable startedCondition;
    bool started = false;
    HWND window = nullptr;
    HWND editor = nullptr;
    DWORD threadId = 0;
    QObject *context = nullptr; // lives on the application's thread

    std::vector<ClipboardData> offered;
    std::map<UINT, int> refusals;
    std::map<UINT, int> renderRequests;
    int renderAllRequests = 0;
    int destroyClipboardMessages = 0;
    bool holding = false;

    std::vector<UINT> pasteFormats{CF_UNICODETEXT};
    std::vector<ReceivedKey> keys;
    std::u16string typed;
    std::vector<Paste> pastes;
    int failedPastes = 0;

    class Thread : public QThread
    {
    public:
        explicit Thread(Private *owner) : m_owner(owner) {}

    protected:
        void run() override
        {
            m_owner->runThread([this] { exec(); });
        }

    private:
        Private *m_owner;
    };
    std::unique_ptr<Thread> thread;

    static Private *of(HWND hwnd)
    {
        return reinterpret_cast<Private *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }

    static LRESULT CALLBACK applicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return TRUE;
        }
        Private *self = of(hwnd);
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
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
            self->offered.clear();
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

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
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->keys.push_back({message, wParam, lParam});
            if (message == WM_CHAR && wParam >= 0x20 && wParam != 0x7F)
                self->typed += static_cast<char16_t>(wParam);
        }
        // The key state of this thread says whether Ctrl was down when V went down.
        if (message == WM_KEYDOWN && wParam == 'V' && GetKeyState(VK_CONTROL) < 0)
            self->paste(hwnd);
        return 0;
    }

    static bool isKeyMessage(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR; }

    void render(UINT format)
    {
        ClipboardData data;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++renderRequests[format];
            auto refused = refusals.find(format);
            if (refused != refusals.end() && refused->second > 0) {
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
        if (handle && !SetClipboardData(format, handle))
            releaseClipboardData(format, handle);
    }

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
        if (GetClipboardOwner() == hwnd) {
            for (const auto &item : delayed) {
                HANDLE handle = handleFromBytes(item.format, item.bytes);
                if (handle && !SetClipboardData(item.format, handle))
                    releaseClipboardData(item.format, handle);
            }
        }
        CloseClipboard();
    }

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
                result.bytes = bytesFromHandle(format, handle);
                if (format == CF_UNICODETEXT) {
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
        std::lock_guard<std::mutex> lock(mutex);
        if (pasted)
            pastes.push_back(std::move(result));
        else
            ++failedPastes;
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
            started = true;
        }
        startedCondition.notify_all();

        loop();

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

SimulatedApplication::SimulatedApplication(const std::u16string &exeName, const std::u16string &exePath,
                                           const std::u16string &title)
    : d(std::make_unique<Private>())
{
    d->title = title;
    d->processId = createProcess(exeName, exePath);
    d->thread = std::make_unique<Private::Thread>(d.get());
    d->thread->start();
    std::unique_lock<std::mutex> lock(d->mutex);
    d->startedCondition.wait(lock, [this] { return d->started; });
}

SimulatedApplication::~SimulatedApplication()
{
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
            HANDLE handle = item.delayed ? nullptr : handleFromBytes(item.format, item.bytes);
            if (!item.delayed && !handle) {
                copied = false;
                continue;
            }
            if (!SetClipboardData(item.format, handle) && GetLastError() != ERROR_SUCCESS) {
                releaseClipboardData(item.format, handle);
                copied = false;
            }
        }
        CloseClipboard();
    });
    return copied;
}

void SimulatedApplication::refuseFormat(UINT format, int times)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->refusals[format] = times;
}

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

int SimulatedApplication::renderRequests(UINT format) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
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

void SimulatedApplication::setPasteFormats(const std::vector<UINT> &formats)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pasteFormats = formats;
}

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

void SimulatedApplication::run(const std::function<void()> &task)
{
    d->runOnThread(task);
}

} // namespace control
} // namespace kplatform
