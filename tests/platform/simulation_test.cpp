#include <gtest/gtest.h>

#include "testsupport.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <windows.h>

#include <shellapi.h>

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using kplatform::control::ClipboardData;
using kplatform::control::OleClipboardData;
using kplatform::control::ReceivedCopyData;
using kplatform::control::SimulatedApplication;
using kplatform::control::StorageStream;

namespace {

const char16_t kZolqPath[] = u"C:/Program Files/Zolq/office6/zolq.exe";

std::vector<unsigned char> bytesOf(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The bytes of a clipboard format's global memory, read as a program reads them.
std::vector<unsigned char> clipboardBytes(UINT format)
{
    std::vector<unsigned char> bytes;
    if (!OpenClipboard(nullptr))
        return bytes;
    if (HANDLE data = GetClipboardData(format)) {
        const auto *begin = static_cast<const unsigned char *>(GlobalLock(data));
        if (begin)
            bytes.assign(begin, begin + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

QImage testImage()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    image.setPixel(2, 1, qRgba(200, 100, 50, 255));
    return image;
}

// The number after "<key>:" in a CF_HTML header.
size_t htmlOffset(const std::string &text, const std::string &key)
{
    const size_t at = text.find(key + ":");
    return at == std::string::npos ? std::string::npos : std::stoul(text.substr(at + key.size() + 1, 10));
}

std::vector<unsigned char> readStream(IStream *stream)
{
    std::vector<unsigned char> bytes;
    unsigned char buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return bytes;
}

class SimulationTest : public ::testing::Test
{
protected:
    void SetUp() override { kplatform::control::resetSession(); }
    void TearDown() override { kplatform::control::resetSession(); }
};

TEST_F(SimulationTest, HtmlFormatCarriesOffsetsThatFrameItsFragment)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    const std::string fragment = "<table><tr><td>\xc3\xa9</td></tr></table>";
    ASSERT_TRUE(zolq.copy({ClipboardData::html(fragment, "https://example.org/page")}));
    const std::vector<unsigned char> bytes = clipboardBytes(RegisterClipboardFormatW(u"HTML Format"));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 0) << "the text ends in a NUL";
    const std::string text(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(text.rfind("Version:0.9\r\n", 0), 0u);
    EXPECT_NE(text.find("SourceURL:https://example.org/page\r\n"), std::string::npos);
    const size_t startHtml = htmlOffset(text, "StartHTML");
    const size_t endHtml = htmlOffset(text, "EndHTML");
    const size_t startFragment = htmlOffset(text, "StartFragment");
    const size_t endFragment = htmlOffset(text, "EndFragment");
    EXPECT_EQ(text.substr(startFragment, endFragment - startFragment), fragment);
    EXPECT_EQ(text.substr(startHtml, 6), "<html>");
    EXPECT_EQ(endHtml, text.size());
    EXPECT_EQ(text.substr(startFragment - 20, 20), "<!--StartFragment-->");
}

TEST_F(SimulationTest, AFileListNamesItsFilesInOrder)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::fileList({u"C:\\docs\\a.docx", u"C:\\docs\\b c.xlsx"})}));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HDROP list = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(DragQueryFileW(list, 0xFFFFFFFF, nullptr, 0), 2u);
    WCHAR name[MAX_PATH];
    DragQueryFileW(list, 1, name, MAX_PATH);
    EXPECT_EQ(std::u16string(name), u"C:\\docs\\b c.xlsx");
    CloseClipboard();
}

TEST_F(SimulationTest, PicturesArriveAsPngBytesAndAsDibsWithTheirBitmaps)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    const QImage image = testImage();
    ASSERT_TRUE(zolq.copy({ClipboardData::png(image), ClipboardData::dib(image)}));

    const std::vector<unsigned char> png = clipboardBytes(RegisterClipboardFormatW(u"PNG"));
    const QImage decoded = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image);

    const std::vector<unsigned char> dib = clipboardBytes(CF_DIB);
    ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER) + 3 * 2 * 4);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof(header));
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2) << "rows bottom up";
    EXPECT_EQ(header.biBitCount, 32);
    // The first row stored is the image's last: its last pixel is (50, 100, 200) in B, G, R order.
    const unsigned char *lastPixel = dib.data() + sizeof(header) + 2 * 4;
    EXPECT_EQ(lastPixel[0], 50);
    EXPECT_EQ(lastPixel[1], 100);
    EXPECT_EQ(lastPixel[2], 200);

    ASSERT_TRUE(OpenClipboard(nullptr));
    BITMAP bitmap{};
    ASSERT_TRUE(GetObjectW(GetClipboardData(CF_BITMAP), sizeof(bitmap), &bitmap));
    EXPECT_EQ(bitmap.bmWidth, 3);
    EXPECT_EQ(bitmap.bmHeight, 2);
    CloseClipboard();
}

TEST_F(SimulationTest, ABitmapCopyOffersTheDibThatMadeIt)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::bitmap(testImage())}));
    const std::vector<unsigned char> dib = clipboardBytes(CF_DIB);
    ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof(header));
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(std::abs(header.biHeight), 2);
}

TEST_F(SimulationTest, AnOleCopyHandsOutStreamsAndStoragesFreshForEachRequest)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    const UINT streamFormat = RegisterClipboardFormatW(u"Embed Source");
    const UINT storageFormat = RegisterClipboardFormatW(u"Embedded Object");
    const std::vector<unsigned char> streamBytes = bytesOf("0123456789");
    ASSERT_TRUE(zolq.copyWithOle({OleClipboardData::global(CF_UNICODETEXT, {'a', 0, 0, 0}),
                                  OleClipboardData::stream(streamFormat, streamBytes, 4),
                                  OleClipboardData::storage(storageFormat, {{u"Contents", bytesOf("inner")},
                                                                            {u"Other", bytesOf("two")}})}));
    EXPECT_EQ(GetClipboardOwner() != nullptr, true);

    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    IDataObject *clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    FORMATETC format{static_cast<CLIPFORMAT>(streamFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    for (int round = 0; round < 2; ++round) {
        STGMEDIUM medium{};
        ASSERT_EQ(clipboard->GetData(&format, &medium), S_OK);
        ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
        EXPECT_EQ(readStream(medium.pstm), bytesOf("456789")) << "each stream stands where it was asked to";
        ReleaseStgMedium(&medium);
    }
    EXPECT_EQ(zolq.oleDataRequests(streamFormat), 2);

    format = {static_cast<CLIPFORMAT>(storageFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    STGMEDIUM medium{};
    ASSERT_EQ(clipboard->GetData(&format, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTORAGE));
    IStream *contents = nullptr;
    ASSERT_EQ(medium.pstg->OpenStream(u"Other", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &contents),
              S_OK);
    EXPECT_EQ(readStream(contents), bytesOf("two"));
    contents->Release();
    ReleaseStgMedium(&medium);

    format.tymed = TYMED_HGLOBAL;
    EXPECT_EQ(clipboard->QueryGetData(&format), DV_E_TYMED) << "the storage is offered as a storage only";
    clipboard->Release();
    OleUninitialize();

    // A flush leaves every format on the clipboard; a stream gives what lies
    // before the position its object left it at, as on Windows.
    ASSERT_TRUE(zolq.flushOleClipboard());
    EXPECT_EQ(clipboardBytes(streamFormat), bytesOf("0123"));
}

TEST_F(SimulationTest, ASlowOwnerRendersLateAndAHangingOneOnlyWhenReleased)
{
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"slow", true), ClipboardData::text("hang", true)}));
    zolq.delayRendering(CF_UNICODETEXT, 300);
    DWORD start = GetTickCount();
    const std::vector<unsigned char> slow = clipboardBytes(CF_UNICODETEXT);
    EXPECT_GE(GetTickCount() - start, 250u);
    EXPECT_EQ(slow.size(), 10u);

    zolq.delayRendering(CF_TEXT, -1);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        while (zolq.renderRequests(CF_TEXT) == 0)
            std::this_thread::yield();
        // While it hangs in the render, the owner answers nothing else.
        DWORD_PTR result = 0;
        EXPECT_EQ(SendMessageTimeoutW(zolq.window(), WM_NULL, 0, 0, SMTO_NORMAL, 100, &result), 0);
        released = true;
        zolq.releaseRendering();
    });
    EXPECT_EQ(clipboardBytes(CF_TEXT), bytesOf(std::string("hang", 5)));
    releaser.join();
    EXPECT_TRUE(released.load());
}

TEST_F(SimulationTest, ARequestToAnOwnerThatNeverRendersFailsAfterTheOwnerTimeout)
{
    EXPECT_EQ(kplatform::control::clipboardOwnerTimeout(), 30000u) << "Windows's wait for the owner";
    SimulatedApplication zolq(u"zolq.exe", kZolqPath);
    ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"never", true)}));
    zolq.delayRendering(CF_UNICODETEXT, -1);
    kplatform::control::setClipboardOwnerTimeout(200);
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        EXPECT_TRUE(clipboardBytes(CF_UNICODETEXT).empty()) << "the request fails";
        answered = true;
    });
    // The owner still hangs when the request has given up on it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return answered.load(); }, 20000));
    reader.join();
    EXPECT_EQ(zolq.renderRequests(CF_UNICODETEXT), 1);
    zolq.releaseRendering();

    kplatform::control::resetSession();
    EXPECT_EQ(kplatform::control::clipboardOwnerTimeout(), 30000u) << "a new session waits as Windows does";
}

TEST_F(SimulationTest, AProgramThatStopsRespondingLetsSendsWaitUntilItResumes)
{
    SimulatedApplication pane(u"zolq.exe", kZolqPath);
    const HWND window = pane.createWindow(u"PaneClass", u"Pane");
    pane.stopResponding(-1);
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    pane.resumeResponding();
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result), 0);

    // A pause with an end resumes by itself.
    pane.stopResponding(200);
    const DWORD start = GetTickCount();
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_GE(GetTickCount() - start, 150u);
}

TEST_F(SimulationTest, PageWindowsRecordWhatIsSentToThemAndSendAsAPageDoes)
{
    SimulatedApplication page(u"zolq.exe", kZolqPath);
    SimulatedApplication other(u"qir.exe", u"C:/Program Files/Zolq/office6/qir.exe");
    const HWND pageWindow = page.createWindow(u"Page_Class", u"ThreadRunnerWindow_page");
    const HWND taskPane = other.createWindow(u"Pane_Class", u"Pane", false);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"Page_Class", u"ThreadRunnerWindow_page"), pageWindow);
    EXPECT_EQ(FindWindowW(u"Page_Class", nullptr), nullptr) << "a message-only window";
    EXPECT_EQ(FindWindowW(u"Pane_Class", u"Pane"), taskPane);
    DWORD processId = 0;
    GetWindowThreadProcessId(pageWindow, &processId);
    EXPECT_EQ(processId, page.processId());

    EXPECT_EQ(other.sendCopyData(pageWindow, 17, bytesOf("abc"), reinterpret_cast<WPARAM>(taskPane)), 1);
    EXPECT_EQ(other.sendCopyData(pageWindow, 4, {}, 0), 1);
    const std::vector<ReceivedCopyData> received = page.receivedCopyData(pageWindow);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].dwData, 17u);
    EXPECT_EQ(received[0].bytes, bytesOf("abc"));
    EXPECT_EQ(received[0].wParam, reinterpret_cast<WPARAM>(taskPane));
    EXPECT_TRUE(received[1].bytes.empty());
    EXPECT_TRUE(page.receivedCopyData(taskPane).empty());

    page.destroyWindow(pageWindow);
    EXPECT_FALSE(IsWindow(pageWindow));
    EXPECT_EQ(other.sendCopyData(pageWindow, 17, bytesOf("gone"), 0), 0);
    page.clearReceivedCopyData();
    EXPECT_TRUE(page.receivedCopyData().empty());
}

TEST_F(SimulationTest, TheEditorKeepsWhatIsTypedAndPastedIntoIt)
{
    INPUT keys[6] = {};
    const WORD sequence[6] = {'A', 'A', VK_CONTROL, 'V', 'V', VK_CONTROL};
    const bool up[6] = {false, true, false, false, true, true};
    for (int i = 0; i < 6; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = sequence[i];
        keys[i].ki.dwFlags = up[i] ? KEYEVENTF_KEYUP : 0;
    }
    SimulatedApplication source(u"zolq.exe", kZolqPath);
    SimulatedApplication editor(u"notepad.exe", u"C:/Windows/notepad.exe");
    ASSERT_TRUE(source.copy({ClipboardData::unicodeText(u" pasted")}));
    ASSERT_TRUE(SetForegroundWindow(editor.window()));
    ASSERT_EQ(SendInput(6, keys, sizeof(INPUT)), 6u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor.pastes().size() == 1; }));
    EXPECT_EQ(editor.editorText(), u"a pasted");
    WCHAR text[32] = {};
    GetWindowTextW(editor.editor(), text, 32);
    EXPECT_EQ(std::u16string(text), u"a pasted");
}

} // namespace
