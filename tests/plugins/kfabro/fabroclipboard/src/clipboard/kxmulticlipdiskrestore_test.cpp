/*
 * Checks that a stored clipboard item can be put back on the clipboard through
 * KxMultiClipDiskConnecter::disk2Clipboard. A test first gets an item folder, either by capturing
 * a simulated program's copy with clipboard2Disk or by writing the format list and data files by
 * hand, and then restores it. The result is read back in two ways, through the OLE data object and
 * through the handles of GetClipboardData, and small helpers turn each medium into bytes or an
 * image that can be compared. The fixture wipes the item storage and resets the simulated session
 * around each test. Tests call replaceClipboard where they need a known foreign content, so that a
 * restore, or a refusal to restore, can be told apart from what was there before.
 */
#include "kxmulticlipdiskconnecter.h"

#include "clipboardtestsupport.h"
#include "itemfolders.h"
#include "itemtestsupport.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include <jsonhelper.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <qtwin.h>

#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace clpbrd;
using kplatform::control::ClipboardData;
using kplatform::control::OleClipboardData;
using kplatform::control::SimulatedApplication;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The cast only changes the character type; the bytes are copied, so the result does not depend on
// the vector's lifetime.
QByteArray toBytes(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

std::vector<unsigned char> bytesOf(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A null block, or one that cannot be locked, gives an empty array. The length is GlobalSize, so
// comparing the result with expected bytes also compares the size of the block.
QByteArray blockBytes(HGLOBAL block)
{
    const void *bytes = block ? GlobalLock(block) : nullptr;
    if (!bytes)
        return QByteArray();
    // The copy has to be made before GlobalUnlock, since the pointer is good only while the block
    // is locked.
    QByteArray copy(static_cast<const char *>(bytes), static_cast<int>(GlobalSize(block)));
    GlobalUnlock(block);
    return copy;
}

// The whole stream from its start.
QByteArray streamBytes(IStream *stream)
{
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
    STATSTG stat{};
    if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return QByteArray();
    // Whoever used the stream before may have left its position at the end, and a read from there
    // would return nothing.
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    QByteArray bytes(static_cast<int>(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    // Cuts the buffer to what Read delivered, so that a short read shows as missing bytes and not
    // as zeros at the end.
    bytes.resize(static_cast<int>(read));
    return bytes;
}

// Streams inside a storage must be opened with exclusive sharing, which is why
// STGM_SHARE_EXCLUSIVE stands beside STGM_READ. A null storage or an absent stream gives an empty
// array.
QByteArray storageStreamBytes(IStorage *storage, const char16_t *name)
{
    IStream *stream = nullptr;
    if (!storage || FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return QByteArray();
    const QByteArray bytes = streamBytes(stream);
    stream->Release();
    return bytes;
}

// A stream of the compound file that a clipboard block holds.
QByteArray compoundFileStreamBytes(HGLOBAL block, const char16_t *name)
{
    // FALSE leaves the block alive when the byte array object is released: the block belongs to
    // the clipboard and must not be freed by a reader.
    ILockBytes *lockBytes = nullptr;
    if (!block || FAILED(CreateILockBytesOnHGlobal(block, FALSE, &lockBytes)))
        return QByteArray();
    IStorage *storage = nullptr;
    QByteArray bytes;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                             &storage))) {
        bytes = storageStreamBytes(storage, name);
        storage->Release();
    }
    lockBytes->Release();
    return bytes;
}

// QImage comparison takes the pixel format into account, so the picture is converted to
// Format_RGB32, the format patternImage uses. The image is a copy and outlives the bitmap handle.
QImage bitmapImage(HBITMAP bitmap)
{
    return QtWin::fromHBITMAP(bitmap).toImage().convertToFormat(QImage::Format_RGB32);
}

// A picture whose every pixel differs, so that rows or channels that trade
// places show.
QImage patternImage()
{
    // Width and height differ, and each channel depends on the position in its own way. Pixel (1,
    // 0) is red 40, green 0, blue 11, while pixel (0, 1) is red 0, green 60, blue 17.
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 10 + x + 7 * y));
    return image;
}

// Adds one unit for the terminating null, which c_str() guarantees to be there. The text "mine"
// becomes (4 + 1) * 2 = 10 bytes.
QByteArray utf16Bytes(const std::u16string &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.c_str()), static_cast<int>((text.size() + 1) * 2));
}

// Asks for the content aspect with no target device; an index of -1 means the whole data.
// Clipboard format ids fit into the 16 bits of CLIPFORMAT, so the cast loses nothing.
FORMATETC formatEtc(UINT format, DWORD tymed)
{
    return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, tymed};
}

// The formats the OLE clipboard enumerates, in order.
std::vector<UINT> oleFormats()
{
    // An empty list is returned both when the clipboard cannot be had and when it offers nothing,
    // so callers compare with a full expected list.
    std::vector<UINT> formats;
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard)
        return formats;
    IEnumFORMATETC *enumerator = nullptr;
    if (SUCCEEDED(clipboard->EnumFormatEtc(DATADIR_GET, &enumerator)) && enumerator) {
        FORMATETC format{};
        ULONG fetched = 0;
        while (enumerator->Next(1, &format, &fetched) == S_OK) {
            formats.push_back(format.cfFormat);
            // The target device block of each enumerated entry belongs to the caller.
            // CoTaskMemFree accepts null, so entries without one need no test.
            CoTaskMemFree(format.ptd);
        }
        enumerator->Release();
    }
    clipboard->Release();
    return formats;
}

// Asks by QueryGetData, which renders no data, so checking an offer does not disturb later reads.
bool oleOffers(UINT format)
{
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard)
        return false;
    // 127 is 1 + 2 + 4 + 8 + 16 + 32 + 64, the medium types from TYMED_HGLOBAL to TYMED_ENHMF
    // combined, so the answer does not depend on which medium the format is offered in.
    FORMATETC request = formatEtc(format, 127);
    const bool offered = clipboard->QueryGetData(&request) == S_OK;
    clipboard->Release();
    return offered;
}

// GetData through OleGetClipboard; the caller releases the medium.
bool oleData(UINT format, DWORD tymed, STGMEDIUM &medium)
{
    // Clearing the medium first sets its type to TYMED_NULL, so a caller may pass it to
    // ReleaseStgMedium even after a failure. It also means that a medium used earlier must have
    // been released before it is passed in again, or its contents leak.
    medium = STGMEDIUM{};
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard)
        return false;
    FORMATETC request = formatEtc(format, tymed);
    const bool ok = clipboard->GetData(&request, &medium) == S_OK;
    clipboard->Release();
    return ok;
}

// The bytes are copied out before the medium is released. The type is checked first because the
// handle shares a union with the other kinds of medium.
QByteArray oleGlobalBytes(UINT format)
{
    STGMEDIUM medium{};
    if (!oleData(format, TYMED_HGLOBAL, medium))
        return QByteArray();
    const QByteArray bytes = medium.tymed == TYMED_HGLOBAL ? blockBytes(medium.hGlobal) : QByteArray();
    ReleaseStgMedium(&medium);
    return bytes;
}

// The clipboard's own handle of a format (GetClipboardData), read while it is open.
template <typename Reader> auto withClipboardData(UINT format, Reader reader) -> decltype(reader(nullptr))
{
    // When the clipboard cannot be opened, the reader runs with a null handle, so readers have to
    // accept null and give their empty result for it.
    if (!OpenClipboard(nullptr))
        return reader(nullptr);
    // The handle belongs to the clipboard and may go once it is closed. The reader therefore has
    // to return a copy and never the handle or a pointer into it.
    auto result = reader(GetClipboardData(format));
    CloseClipboard();
    return result;
}

QByteArray clipboardBytes(UINT format)
{
    return withClipboardData(format, [](HANDLE handle) { return blockBytes(static_cast<HGLOBAL>(handle)); });
}

// A reader that brings its own stream: GetDataHere through OleGetClipboard.
QByteArray oleStreamBytesHere(UINT format)
{
    // Failures return marker texts in angle brackets and not an empty array, so a failed
    // comparison shows whether there was no clipboard, no data or merely an empty stream.
    IDataObject *clipboard = nullptr;
    if (FAILED(OleGetClipboard(&clipboard)) || !clipboard)
        return QByteArray("<no clipboard>");
    IStream *own = nullptr;
    // TRUE ties the memory to the stream, so the last Release frees both.
    CreateStreamOnHGlobal(nullptr, TRUE, &own);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = own;
    FORMATETC request = formatEtc(format, TYMED_ISTREAM);
    // GetDataHere writes into the medium the caller supplies, which stays the caller's. Hence own
    // is released directly below, and ReleaseStgMedium is not called.
    const HRESULT hr = clipboard->GetDataHere(&request, &medium);
    clipboard->Release();
    const QByteArray bytes = hr == S_OK ? streamBytes(own) : QByteArray("<no data>");
    own->Release();
    return bytes;
}

// Whether any program of the session registered the name.
bool isRegisteredFormatName(const QString &name)
{
    // Registered formats have ids from 0xC000 to 0xFFFF. The names are searched one by one because
    // asking RegisterClipboardFormatW for the id would register the name and so spoil the check.
    for (UINT id = 0xC000; id <= 0xFFFF; ++id) {
        char16_t buffer[256];
        const int length = GetClipboardFormatNameW(id, buffer, 256);
        if (length > 0 && QString::fromUtf16(buffer, length) == name)
            return true;
    }
    return false;
}

// Makes 32 equal characters, the shape of an md5 in text. Tests that count up from '0' must stay
// within ten cases, because the character after '9' is a colon and no longer a hexadecimal digit.
QString md5Text(char digit)
{
    return QString(32, QLatin1Char(digit));
}

// An item folder as an earlier process left it: the format list and its data
// files, named as that process named them.
void writeItemFolder(const QString &folder, const QMap<QString, QString> &formatList,
                     const QMap<QString, QByteArray> &files)
{
    // The format list maps a format name to a file name made of the format id, an underscore and
    // the medium type: 13_1 is CF_UNICODETEXT (13) in global memory (TYMED_HGLOBAL, 1). The two
    // maps are written independently, so a test can list a file that does not exist. A failed
    // assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(QDir().mkpath(folder));
    QVariantMap list;
    for (auto it = formatList.cbegin(); it != formatList.cend(); ++it)
        list.insert(it.key(), it.value());
    writeFile(folder + QStringLiteral("/ft.lst"), JsonHelper::variantMapSerialize(list).toUtf8());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(folder + QLatin1Char('/') + it.key(), it.value());
}

// Tests take this list before and after a restore, and compare the two to see whether a temporary
// file was left behind.
QStringList temporaryFiles()
{
    return QDir(getClipboardTempDir()).entryList(QDir::Files);
}

// Holds two simulated programs and the connecter under test. The first is the source of captured
// copies, the second plays the program that takes the clipboard over.
class DiskRestoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::storageRoot();
        // Removes the items of earlier tests, since the tests reuse the same md5 texts and would
        // otherwise find each other's folders.
        QDir(getClipboardHomeDir()).removeRecursively();
        kplatform::control::resetSession();
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        m_zolq = std::make_unique<SimulatedApplication>(u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        m_other = std::make_unique<SimulatedApplication>(u"notepad.exe", u"C:\\Windows\\notepad.exe");
        m_connecter = std::make_unique<KxMultiClipDiskConnecter>();
    }
    void TearDown() override
    {
        // The connecter goes first, while OLE is still initialised, because its end flushes the
        // clipboard. Some tests have already reset it or m_other; resetting an empty pointer does
        // nothing.
        m_connecter.reset();
        m_zolq.reset();
        m_other.reset();
        OleUninitialize();
        kplatform::control::resetSession();
    }

    // Another program's copy: the item is no longer on the clipboard.
    void replaceClipboard() { ASSERT_TRUE(m_other->copy({ClipboardData::unicodeText(u"someone else's")})); }

    // The parts are joined without a separator, so getDefaultItemDir has to end with one.
    QString historyFolder(const QString &md5) { return getDefaultItemDir() + md5; }

    std::unique_ptr<SimulatedApplication> m_zolq;
    std::unique_ptr<SimulatedApplication> m_other;
    std::unique_ptr<KxMultiClipDiskConnecter> m_connecter;
};

// ---- A captured item comes back whole ----

struct RoundTrip
{
    // One item with text, HTML, a bitmap, a file list, a stream and a storage, so that memory,
    // GDI, stream and storage mediums are all captured and restored together. The members hold the
    // expected contents, and formats() builds the copy from the same values.
    UINT streamFormat = RegisterClipboardFormatW(u"Restore Probe Stream");
    UINT storageFormat = RegisterClipboardFormatW(u"Restore Probe Storage");
    QByteArray text = utf16Bytes(u"Round trip \u00e9");
    QByteArray html = toBytes(ClipboardData::html("<b>bold</b>").bytes);
    QImage picture = patternImage();
    QByteArray files = toBytes(ClipboardData::fileList({u"C:\\docs\\a.txt", u"C:\\docs\\b.txt"}).bytes);
    // The length is passed because the literal contains a null, at which a plain conversion would
    // stop. 16 bytes repeated 300 times make 4800; the storage content below is 17 bytes repeated
    // 40 times, 680 in all.
    QByteArray streamContent = QByteArray("stream \0 content", 16).repeated(300);
    QByteArray storageContent = QByteArray("storage \0 content", 17).repeated(40);

    std::vector<OleClipboardData> formats() const
    {
        // The bitmap is filled in field by field to give it TYMED_GDI, so it is offered as a
        // bitmap handle while the neighbouring memory formats are offered as global blocks.
        OleClipboardData bitmap;
        bitmap.format = CF_BITMAP;
        bitmap.tymed = TYMED_GDI;
        bitmap.bytes = ClipboardData::bitmap(picture).bytes;
        return {OleClipboardData::global(CF_UNICODETEXT, bytesOf(text)),
                OleClipboardData::global(cfHtmlFormat, bytesOf(html)),
                bitmap,
                OleClipboardData::global(CF_HDROP, bytesOf(files)),
                OleClipboardData::stream(streamFormat, bytesOf(streamContent),
                                         static_cast<ULONGLONG>(streamContent.size())),
                OleClipboardData::storage(storageFormat, {{u"Contents", bytesOf(storageContent)}})};
    }
};

// Captures, lets another program take the clipboard, restores, and then reads each format through
// both routes. The foreign copy in between ensures that the data can only come from disk.
TEST_F(DiskRestoreTest, ACapturedItemComesBackInEveryFormatByteForByteWithTheMarker)
{
    const RoundTrip item;
    ASSERT_TRUE(m_zolq->copyWithOle(item.formats()));
    QList<ushort> captured;
    const QString md5 = m_connecter->clipboard2Disk(&captured);
    ASSERT_TRUE(isItemMd5(md5)) << md5.toStdString();
    replaceClipboard();
    // The foreign copy carries no marker. Without this check, the positive answer after the
    // restore could be a leftover from before.
    ASSERT_FALSE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());

    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    // A changed sequence number shows that the clipboard was really set anew.
    EXPECT_NE(GetClipboardSequenceNumber(), before);
    EXPECT_TRUE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());

    // Through OLE, as a program that pastes with OleGetClipboard reads it.
    EXPECT_EQ(oleGlobalBytes(CF_UNICODETEXT), item.text);
    EXPECT_EQ(oleGlobalBytes(cfHtmlFormat), item.html);
    EXPECT_EQ(oleGlobalBytes(CF_HDROP), item.files);
    EXPECT_EQ(oleGlobalBytes(cfIgnoreThisChange), QByteArray("\x6E\x75\x6C\x6C", 4));
    // One medium serves three reads in turn. Each has to be released before the next oleData call,
    // which overwrites the structure.
    STGMEDIUM medium{};
    ASSERT_TRUE(oleData(CF_BITMAP, TYMED_GDI, medium));
    EXPECT_EQ(bitmapImage(medium.hBitmap), item.picture);
    ReleaseStgMedium(&medium);
    ASSERT_TRUE(oleData(item.streamFormat, TYMED_ISTREAM, medium));
    EXPECT_EQ(streamBytes(medium.pstm), item.streamContent);
    ReleaseStgMedium(&medium);
    ASSERT_TRUE(oleData(item.storageFormat, TYMED_ISTORAGE, medium));
    EXPECT_EQ(storageStreamBytes(medium.pstg, u"Contents"), item.storageContent);
    ReleaseStgMedium(&medium);

    // Through the clipboard's handles, as a program that pastes with GetClipboardData reads it.
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), item.text);
    EXPECT_EQ(clipboardBytes(cfHtmlFormat), item.html);
    EXPECT_EQ(clipboardBytes(CF_HDROP), item.files);
    EXPECT_EQ(clipboardBytes(item.streamFormat), item.streamContent);
    EXPECT_EQ(clipboardBytes(cfIgnoreThisChange), QByteArray("null", 4));
    EXPECT_EQ(withClipboardData(CF_BITMAP, [](HANDLE handle) { return bitmapImage(static_cast<HBITMAP>(handle)); }),
              item.picture);
    // A storage cannot be handed out as a clipboard handle, so here it arrives as a memory block
    // holding a compound file, which has to be opened before its stream can be compared.
    EXPECT_EQ(withClipboardData(item.storageFormat,
                                [](HANDLE handle) {
                                    return compoundFileStreamBytes(static_cast<HGLOBAL>(handle), u"Contents");
                                }),
              item.storageContent);
}

// Until a flush, the clipboard may depend on the object that offers the data. Destroying the
// connecter before reading shows that the contents, the storage and the marker included, no longer
// need it.
TEST_F(DiskRestoreTest, TheRestoredClipboardOutlivesTheConnecterThatFlushesIt)
{
    const RoundTrip item;
    ASSERT_TRUE(m_zolq->copyWithOle(item.formats()));
    const QString md5 = m_connecter->clipboard2Disk(nullptr);
    ASSERT_FALSE(md5.isEmpty());
    replaceClipboard();
    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));

    // As when the module unloads: the flush renders every format.
    m_connecter.reset();
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), item.text);
    EXPECT_EQ(clipboardBytes(cfHtmlFormat), item.html);
    EXPECT_EQ(clipboardBytes(CF_HDROP), item.files);
    EXPECT_EQ(clipboardBytes(item.streamFormat), item.streamContent);
    EXPECT_EQ(clipboardBytes(cfIgnoreThisChange), QByteArray("null", 4));
    EXPECT_EQ(withClipboardData(CF_BITMAP, [](HANDLE handle) { return bitmapImage(static_cast<HBITMAP>(handle)); }),
              item.picture);
    EXPECT_EQ(withClipboardData(item.storageFormat,
                                [](HANDLE handle) {
                                    return compoundFileStreamBytes(static_cast<HGLOBAL>(handle), u"Contents");
                                }),
              item.storageContent);
    EXPECT_TRUE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());
}

TEST_F(DiskRestoreTest, AnItemOfAnEarlierProcessRestoresByFormatNameInAscendingNameOrder)
{
    // Ids the names had in that process, none of them this process's.
    const QString md5 = md5Text('a');
    // Picks an id that differs from the current one: normally 0xC0F0, but 0xC0F1 should this
    // process have been given 0xC0F0 for HTML. A restore that took the format from the number in
    // the file name would then offer the wrong format.
    const QString staleHtml = QString::number(cfHtmlFormat == 0xC0F0 ? 0xC0F1 : 0xC0F0);
    const QString staleBmp = QString::number(cfImageBmp == 0xC0F2 ? 0xC0F3 : 0xC0F2);
    const QByteArray html = toBytes(ClipboardData::html("<i>old</i>").bytes);
    // The entries are held in a map sorted by name, so the order in which they are written here
    // has no effect. The capitals C and H sort before the small i of image/bmp, which gives the
    // order expected below.
    writeItemFolder(historyFolder(md5),
                    {{QStringLiteral("image/bmp"), staleBmp + QStringLiteral("_1")},
                     {QStringLiteral("HTML Format"), staleHtml + QStringLiteral("_1")},
                     {QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}},
                    {{staleBmp + QStringLiteral("_1"), QByteArray("BM bytes")},
                     {staleHtml + QStringLiteral("_1"), html},
                     {QStringLiteral("13_1"), utf16Bytes(u"old text")}});

    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    // Upper-case names before lower-case ones; the marker last.
    EXPECT_EQ(oleFormats(), (std::vector<UINT>{CF_UNICODETEXT, cfHtmlFormat, cfImageBmp, cfIgnoreThisChange}));
    EXPECT_EQ(oleGlobalBytes(cfHtmlFormat), html);
    EXPECT_EQ(oleGlobalBytes(cfImageBmp), QByteArray("BM bytes"));
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"old text"));
}

// A file medium hands out a path and not the data, so the file behind it must survive each reader
// and still be removed when the clipboard moves on.
TEST_F(DiskRestoreTest, AFileMediumStaysReadableForEveryReceiverUntilTheObjectGoes)
{
    const QString md5 = md5Text('b');
    const UINT format = cfFileContents;
    // TYMED_FILE is 2, so the name is the format id followed by _2.
    const QString fileName = QStringLiteral("%1_%2").arg(format).arg(TYMED_FILE);
    const QByteArray content("the file's content \0 and more", 29);
    writeItemFolder(historyFolder(md5), {{QStringLiteral("FileContents"), fileName}}, {{fileName, content}});
    // Taken before the restore, so that the list does not contain the file the restored object
    // creates.
    const QStringList temporaryBefore = temporaryFiles();

    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    // The second pass would fail if the first reader's release had deleted the file or taken it
    // away from the object.
    for (int reader = 0; reader < 2; ++reader) {
        STGMEDIUM medium{};
        ASSERT_TRUE(oleData(format, TYMED_FILE, medium));
        ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_FILE));
        // The path is copied into a QString because ReleaseStgMedium frees the medium's own
        // string, and the path is still needed after it.
        const QString path = QString::fromUtf16(medium.lpszFileName);
        EXPECT_EQ(readFile(path), content) << "reader " << reader;
        // The receiver's release leaves the file to the object that offers it.
        ReleaseStgMedium(&medium);
        EXPECT_TRUE(QFile::exists(path)) << "reader " << reader;
    }
    EXPECT_EQ(clipboardBytes(format), content);
    EXPECT_EQ(clipboardBytes(format), content);

    // Taking the clipboard over releases the restored object, and its temporary file has to
    // disappear with it.
    replaceClipboard();
    EXPECT_EQ(temporaryFiles(), temporaryBefore) << "the restored file goes with the object";
}

// GetDataHere copies out of the object's stream and can leave its position moved. Two such reads
// come first, then either an ordinary paste or a flush, and both must still get the full 10000
// bytes.
TEST_F(DiskRestoreTest, AStreamReadIntoAReadersOwnStreamStaysWholeForWhoeverComesNext)
{
    const UINT format = RegisterClipboardFormatW(u"Restore Probe Shared Stream");
    const QString fileName = QStringLiteral("%1_%2").arg(format).arg(TYMED_ISTREAM);
    const QByteArray content = testsupport::patternedBytes(10000);
    const QString md5 = md5Text('a');
    writeItemFolder(historyFolder(md5), {{QStringLiteral("Restore Probe Shared Stream"), fileName}},
                    {{fileName, content}});
    struct Next
    {
        const char *shows;
        bool flush;
    };
    for (const Next &next :
         {Next{"another program's paste", false}, Next{"the flush at the module's end", true}}) {
        SCOPED_TRACE(next.shows);
        // Each pass starts from foreign content, so what is read afterwards cannot stem from the
        // pass before.
        replaceClipboard();
        ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
        EXPECT_EQ(oleStreamBytesHere(format), content);
        EXPECT_EQ(oleStreamBytesHere(format), content) << "a second reader of its own";
        if (next.flush) {
            // Destroying the connecter brings about the flush. A new one is created at once so
            // that a further pass would have a connecter to call.
            m_connecter.reset();
            m_connecter = std::make_unique<KxMultiClipDiskConnecter>();
        }
        // The clipboard renders a stream up to its position.
        EXPECT_EQ(clipboardBytes(format), content);
    }
}

// For a registered format the id does not tell that the data is a picture; only the medium type
// does. Both a bitmap handle and an enhanced metafile handle have to come back usable under such
// ids.
TEST_F(DiskRestoreTest, PicturesUnderRegisteredFormatsComeBackReadable)
{
    const UINT bitmapFormat = RegisterClipboardFormatW(u"Restore Probe Bitmap");
    const UINT metafileFormat = RegisterClipboardFormatW(u"Restore Probe Metafile");
    const QImage picture = patternImage();
    const QByteArray emf = testsupport::enhancedMetafileBits(5);
    OleClipboardData bitmap;
    bitmap.format = bitmapFormat;
    bitmap.tymed = TYMED_GDI;
    bitmap.bytes = ClipboardData::bitmap(picture).bytes;
    OleClipboardData metafile;
    metafile.format = metafileFormat;
    metafile.tymed = TYMED_ENHMF;
    metafile.bytes = bytesOf(emf);
    ASSERT_TRUE(m_zolq->copyWithOle(
        {OleClipboardData::global(CF_UNICODETEXT, bytesOf(utf16Bytes(u"beside"))), bitmap, metafile}));
    const QString md5 = m_connecter->clipboard2Disk(nullptr);
    ASSERT_TRUE(isItemMd5(md5)) << md5.toStdString();
    replaceClipboard();

    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    STGMEDIUM medium{};
    ASSERT_TRUE(oleData(bitmapFormat, TYMED_GDI, medium));
    EXPECT_EQ(bitmapImage(medium.hBitmap), picture);
    ReleaseStgMedium(&medium);
    ASSERT_TRUE(oleData(metafileFormat, TYMED_ENHMF, medium));
    // The first call, with no buffer, only returns the size needed; the second fills the buffer of
    // that size.
    QByteArray bits(static_cast<int>(GetEnhMetaFileBits(medium.hEnhMetaFile, 0, nullptr)), '\0');
    GetEnhMetaFileBits(medium.hEnhMetaFile, static_cast<UINT>(bits.size()),
                       reinterpret_cast<LPBYTE>(bits.data()));
    EXPECT_EQ(bits, emf);
    ReleaseStgMedium(&medium);
}

// An empty data file under a memory format is dropped while the text beside it is kept. What
// remains on offer, the marker included, must then be readable as global memory.
TEST_F(DiskRestoreTest, EveryOfferedFormatCanBeReadAndAnEmptyMemoryFormatIsNotOffered)
{
    const UINT empty = RegisterClipboardFormatW(u"Restore Probe Empty");
    const QString emptyFile = QStringLiteral("%1_1").arg(empty);
    const QString md5 = md5Text('b');
    writeItemFolder(historyFolder(md5),
                    {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                     {QStringLiteral("Restore Probe Empty"), emptyFile}},
                    {{QStringLiteral("13_1"), utf16Bytes(u"kept")}, {emptyFile, QByteArray()}});

    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    EXPECT_EQ(oleFormats(), (std::vector<UINT>{CF_UNICODETEXT, cfIgnoreThisChange}));
    EXPECT_FALSE(oleOffers(empty));
    // Going through the enumerated formats, and not a fixed list, catches a format that is
    // announced but cannot be delivered.
    for (const UINT format : oleFormats()) {
        SCOPED_TRACE(format);
        STGMEDIUM medium{};
        EXPECT_TRUE(oleData(format, TYMED_HGLOBAL, medium));
        ReleaseStgMedium(&medium);
    }
}

// The limit is inclusive: 16 * 1024 * 1024 = 16777216 bytes are still offered, and one byte more
// is not. In both cases the text beside the large file is restored.
TEST_F(DiskRestoreTest, ADataFileOverSixteenMebibytesIsLeftOutUnreadAndLogged)
{
    testsupport::writePlainComponentLog();
    const UINT format = RegisterClipboardFormatW(u"Restore Probe Large");
    const QString fileName = QStringLiteral("%1_1").arg(format);
    struct SizeCase
    {
        int size;
        bool offered;
    };
    char digit = '0';
    for (const SizeCase &row : {SizeCase{16777216, true}, SizeCase{16777217, false}}) {
        SCOPED_TRACE(row.size);
        const QString md5 = md5Text(digit++);
        writeItemFolder(
            historyFolder(md5),
            {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
             {QStringLiteral("Restore Probe Large"), fileName}},
            {{QStringLiteral("13_1"), utf16Bytes(u"beside")}, {fileName, QByteArray(row.size, 'z')}});
        // The log keeps growing across the cases, so only the difference counts: 0 new entries for
        // the accepted file, 1 for the one left out.
        const int loggedBefore =
            testsupport::componentLogText().count(QStringLiteral("left out a data file"));

        ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
        EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"beside"));
        EXPECT_EQ(oleOffers(format), row.offered);
        if (row.offered) {
            EXPECT_EQ(clipboardBytes(format).size(), row.size);
        }
        EXPECT_EQ(testsupport::componentLogText().count(QStringLiteral("left out a data file")) -
                      loggedBefore,
                  row.offered ? 0 : 1);
    }
}

// A registered name stays known to the session, so entries that are going to be dropped must be
// rejected before their name is registered. Each case has its own name, because a shared one would
// stay registered after the first mistake and hide which case caused it.
TEST_F(DiskRestoreTest, AFormatNameIsRegisteredOnlyForAnEntryThatPassesItsChecks)
{
    const QString outside = getClipboardHomeDir() + QStringLiteral("x_1");
    writeFile(outside, "outside the item folder");
    struct Entry
    {
        const char *shows;
        QString fileName;
        // Written into the item folder when not null.
        QByteArray content;
    };
    // Null and empty contents differ here: QByteArray() writes no file, while QByteArray("")
    // writes a file of zero bytes. The last case, 49994_16, names TYMED_GDI with bytes that cannot
    // be decoded as a picture, so it passes the checks on the name and fails only when the medium
    // is made.
    const Entry cases[] = {
        {"no underscore", QStringLiteral("49999"), QByteArray("probe")},
        {"a tymed that is no number", QStringLiteral("49999_x"), QByteArray("probe")},
        {"a tymed without a codec", QStringLiteral("49999_3"), QByteArray("probe")},
        {"a data file that is missing", QStringLiteral("49999_1"), QByteArray()},
        {"a name that climbs out of the folder", QStringLiteral("../../x_1"), QByteArray()},
        {"a link out of the folder", QStringLiteral("49998_1"), QByteArray()},
        {"an empty memory block", QStringLiteral("49997_1"), QByteArray("")},
        {"a data file over the bound", QStringLiteral("49996_1"), QByteArray(16777217, 'z')},
        {"bytes that make no medium", QStringLiteral("49994_16"), QByteArray("no png")},
    };
    char digit = '0';
    for (const Entry &entry : cases) {
        SCOPED_TRACE(entry.shows);
        const QString name = QStringLiteral("Restore Unregistered Probe %1").arg(digit);
        const QString md5 = md5Text(digit++);
        const QString folder = historyFolder(md5);
        QMap<QString, QByteArray> files{{QStringLiteral("13_1"), utf16Bytes(u"kept")}};
        if (!entry.content.isNull())
            files.insert(entry.fileName, entry.content);
        writeItemFolder(folder,
                        {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}, {name, entry.fileName}},
                        files);
        // The case is recognised by its description, so the text here and in the table must stay
        // the same. The link can be made only after writeItemFolder has created the folder.
        if (QByteArray(entry.shows) == "a link out of the folder") {
            ASSERT_TRUE(QFile::link(outside, folder + QLatin1Char('/') + entry.fileName));
        }
        // Without this check, a name already known to the session would make the one after the
        // restore meaningless.
        ASSERT_FALSE(isRegisteredFormatName(name));

        ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
        EXPECT_EQ(oleFormats(), (std::vector<UINT>{CF_UNICODETEXT, cfIgnoreThisChange}));
        EXPECT_FALSE(isRegisteredFormatName(name));
    }

    // An entry that passes registers its name, which the clipboard then offers.
    const QString passing = QStringLiteral("Restore Registered Probe");
    const QString md5 = md5Text('f');
    writeItemFolder(historyFolder(md5), {{passing, QStringLiteral("49995_1")}},
                    {{QStringLiteral("49995_1"), QByteArray("data")}});
    ASSERT_FALSE(isRegisteredFormatName(passing));
    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    EXPECT_TRUE(isRegisteredFormatName(passing));
    // Registering a known name returns its existing id. This has to follow the check above, as the
    // call would itself register the name.
    EXPECT_EQ(clipboardBytes(RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(passing.utf16()))),
              QByteArray("data"));
}

// A list of 1000 entries is restored in full; one of 1001 is refused as a whole, not shortened.
TEST_F(DiskRestoreTest, AFormatListLongerThanAnyCopyIsRefusedWithoutRegisteringItsNames)
{
    struct LengthCase
    {
        int entries;
        bool restored;
    };
    char digit = '0';
    for (const LengthCase &row : {LengthCase{1000, true}, LengthCase{1001, false}}) {
        SCOPED_TRACE(row.entries);
        const QString md5 = md5Text(digit);
        // The digit makes the names of the two lists differ, so that names registered by the
        // accepted list cannot be mistaken for ones of the refused list.
        const QString prefix = QStringLiteral("Restore Long List %1 ").arg(digit++);
        QMap<QString, QString> list;
        QMap<QString, QByteArray> files;
        for (int i = 0; i < row.entries; ++i) {
            // The ids run from 50000 to at most 51000, inside the range of registered formats, and
            // each entry gets its own data file.
            const QString fileName = QStringLiteral("%1_1").arg(50000 + i);
            list.insert(prefix + QString::number(i), fileName);
            files.insert(fileName, QByteArray("entry"));
        }
        writeItemFolder(historyFolder(md5), list, files);
        replaceClipboard();

        EXPECT_EQ(m_connecter->disk2Clipboard(md5, false), row.restored);
        // Looks at the first and the last name, so that a list refused only after part of it was
        // registered would be noticed. For the accepted list both must be registered.
        EXPECT_EQ(isRegisteredFormatName(prefix + QStringLiteral("0")), row.restored);
        EXPECT_EQ(isRegisteredFormatName(prefix + QString::number(row.entries - 1)), row.restored);
        if (row.restored) {
            EXPECT_EQ(oleFormats().size(), size_t(row.entries) + 1) << "every entry and the marker";
        } else {
            EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"someone else's"));
        }
    }
}

// ---- What a stored list may name ----

struct RefusedEntry
{
    // Printed when a case fails, and also used to pick out the case that needs a link.
    const char *shows;
    QString fileName;
    // Whether a data file of that name is written into the item folder.
    bool writeIntoFolder;
};

// The format is registered beforehand here, so a missing offer is due to the entry itself and not
// to an unknown name. Each case pairs the bad entry with a sound text entry that has to survive.
TEST_F(DiskRestoreTest, AnEntryThatNamesNoDataFileOfTheFolderIsLeftOutAndTheOthersRestored)
{
    // From an item folder, ../../x_1 leads here as long as the item folders lie two levels below
    // the home directory. The file must exist, or the entry would be dropped merely for being
    // missing.
    const QString outside = getClipboardHomeDir() + QStringLiteral("x_1");
    writeFile(outside, "outside the item folder");
    // An absolute path with no other underscore, so that only where it points refuses it.
    QTemporaryDir elsewhere(QStringLiteral("/tmp/kfabrorestoreXXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString outsideAbsolute = elsewhere.filePath(QStringLiteral("elsewhere_1"));
    ASSERT_EQ(outsideAbsolute.count(QLatin1Char('_')), 1);
    writeFile(outsideAbsolute, "outside the item folder");
    const UINT probe = RegisterClipboardFormatW(u"Restore Probe Entry");
    const QString id = QString::number(probe);
    const RefusedEntry cases[] = {
        {"a name that climbs out of the folder", QStringLiteral("../../x_1"), false},
        {"an absolute path", outsideAbsolute, false},
        {"a link out of the folder", id + QStringLiteral("_1"), false},
        {"no underscore", id, true},
        {"two underscores", id + QStringLiteral("_1_1"), true},
        {"a tymed that is no number", id + QStringLiteral("_x"), true},
        {"a tymed without a codec", id + QStringLiteral("_3"), true},
        {"a data file that is missing", id + QStringLiteral("_1"), false},
    };
    char digit = '0';
    for (const RefusedEntry &entry : cases) {
        SCOPED_TRACE(entry.shows);
        const QString md5 = md5Text(digit++);
        const QString folder = historyFolder(md5);
        QMap<QString, QByteArray> files{{QStringLiteral("13_1"), utf16Bytes(u"kept")}};
        // Where the file is written, only its name can be the reason for leaving it out. The other
        // cases point elsewhere or at nothing.
        if (entry.writeIntoFolder)
            files.insert(entry.fileName, QByteArray("probe"));
        writeItemFolder(folder,
                        {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                         {QStringLiteral("Restore Probe Entry"), entry.fileName}},
                        files);
        if (QByteArray(entry.shows) == "a link out of the folder") {
            ASSERT_TRUE(QFile::link(outside, folder + QLatin1Char('/') + entry.fileName));
        }
        replaceClipboard();

        ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
        EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"kept"));
        EXPECT_FALSE(oleOffers(probe));
        EXPECT_EQ(oleFormats(), (std::vector<UINT>{CF_UNICODETEXT, cfIgnoreThisChange}));
    }
}

// When no entry can be used, the call fails and must not touch the clipboard: neither an empty
// object nor the marker alone may replace what is there.
TEST_F(DiskRestoreTest, AnItemWithNothingToRestoreLeavesTheClipboardAsItWas)
{
    const QString noData = md5Text('c');
    // Both entries fail, each for its own reason: 13_1 is listed but never written, and the file
    // named 1 exists but its name has no medium type.
    writeItemFolder(historyFolder(noData),
                    {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                     {QStringLiteral("CF_TEXT"), QStringLiteral("1")}},
                    {{QStringLiteral("1"), QByteArray("no tymed")}});
    const QString noList = md5Text('d');
    ASSERT_TRUE(QDir().mkpath(historyFolder(noList)));
    writeFile(historyFolder(md5Text('e')) + QStringLiteral("/13_1"), utf16Bytes(u"misplaced"));
    struct Case
    {
        const char *shows;
        QString md5;
        bool collected;
    } cases[] = {
        {"only unreadable data files", noData, false},
        {"no format list", noList, false},
        {"no item folder", md5Text('f'), false},
        {"an md5 that climbs out", QStringLiteral("../") + md5Text('e'), false},
        {"an md5 in capitals", md5Text('E'), false},
        {"an empty md5", QString(), false},
        {"a favourite while nobody is signed in", noData, true},
    };
    replaceClipboard();
    // Read once, after the foreign copy. Comparing each case with the same number shows that none
    // of them changed the clipboard, not even to the same content.
    const DWORD before = GetClipboardSequenceNumber();
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.shows);
        EXPECT_FALSE(m_connecter->disk2Clipboard(entry.md5, entry.collected));
        EXPECT_EQ(GetClipboardSequenceNumber(), before);
        EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"someone else's"));
    }
}

// The same md5 exists in both folders with different text, so the text read back tells which
// folder was used. The second argument of disk2Clipboard makes the choice.
TEST_F(DiskRestoreTest, AFavouriteComesFromTheSignedInUsersCollectFolder)
{
    // The id has to match the one given to collectItemFolderPath below, or the favourite would be
    // looked for in another folder.
    const testsupport::SignedInUser user(QStringLiteral("1001"));
    const QString md5 = md5Text('7');
    writeItemFolder(historyFolder(md5), {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}},
                    {{QStringLiteral("13_1"), utf16Bytes(u"history copy")}});
    writeItemFolder(collectItemFolderPath(QStringLiteral("1001"), md5),
                    {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}},
                    {{QStringLiteral("13_1"), utf16Bytes(u"collected copy")}});

    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, true));
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"collected copy"));
    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"history copy"));
}

// With another program holding the clipboard open, the restore fails after the data has been
// prepared. The object built for it must be released then, together with its temporary file.
TEST_F(DiskRestoreTest, AClipboardThatCannotBeHadFailsAndTheObjectGoesWithItsMediums)
{
    const QString md5 = md5Text('8');
    const QString fileName = QStringLiteral("%1_%2").arg(cfFileContents).arg(TYMED_FILE);
    writeItemFolder(historyFolder(md5),
                    {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                     {QStringLiteral("FileContents"), fileName}},
                    {{QStringLiteral("13_1"), utf16Bytes(u"blocked")}, {fileName, QByteArray("file")}});
    // Has to come before the hold: it gives the clipboard the content that must still be there at
    // the end.
    replaceClipboard();
    const QStringList temporaryBefore = temporaryFiles();
    ASSERT_TRUE(m_other->holdClipboardOpen(60000));
    ASSERT_TRUE(m_other->isHoldingClipboard());

    EXPECT_FALSE(m_connecter->disk2Clipboard(md5, false));
    EXPECT_EQ(temporaryFiles(), temporaryBefore) << "the restored file went with the object";
    EXPECT_FALSE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());
    m_other.reset(); // its thread ends and lets the clipboard go
    // Readable only once the hold is over. Before that, OpenClipboard would fail and
    // withClipboardData would yield an empty result.
    EXPECT_EQ(clipboardBytes(CF_UNICODETEXT), utf16Bytes(u"someone else's"));
}

TEST_F(DiskRestoreTest, TheMarkerIsSeenUntilAnotherProgramReplacesTheClipboard)
{
    const QString md5 = md5Text('9');
    writeItemFolder(historyFolder(md5), {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}},
                    {{QStringLiteral("13_1"), utf16Bytes(u"mine")}});
    // The session was reset in SetUp and nothing has been copied since, so this covers the answer
    // for a clipboard without any content.
    EXPECT_FALSE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());
    ASSERT_TRUE(m_connecter->disk2Clipboard(md5, false));
    EXPECT_TRUE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());
    EXPECT_TRUE(KxMultiClipDiskConnecter::isIgnoreClipboardChange()) << "asking changes nothing";
    // The marker is part of the clipboard's data, so it goes when another program replaces the
    // content and nothing has to be cleared by hand.
    replaceClipboard();
    EXPECT_FALSE(KxMultiClipDiskConnecter::isIgnoreClipboardChange());
}

} // namespace
