/*
 * Checks how KxMultiDataObject serves the mediums given to addData, first through direct
 * IDataObject calls and then through the OLE clipboard. The helpers build content for the medium
 * kinds and read it back as bytes, so a test can compare content apart from the identity of a
 * handle. A medium passed to addData becomes the object's to release, unless it names a release
 * object; the tests release what GetData returned and the references they added. The fixture
 * creates the object after OLE is initialized and compares the module's live count at the end, so
 * an object that outlives its test fails the teardown.
 */
#include "kxclipboardformats.h"
#include "kxmultidataobject.h"

#include <kfc/kcomobject.h>
#include <kplatform/control.h>
#include <ole2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using clpbrd::KxMultiDataObject;

namespace {

// The module's count of live COM objects.
long liveComObjects()
{
    lockModule();
    return unlockModule();
}

// Makes a new global block that the caller owns. The bytes go in through a lock that is undone
// before the handle is returned.
HGLOBAL blockOf(const QByteArray &bytes, UINT flags = GMEM_MOVEABLE)
{
    HGLOBAL block = GlobalAlloc(flags, static_cast<SIZE_T>(bytes.size()));
    std::memcpy(GlobalLock(block), bytes.constData(), static_cast<size_t>(bytes.size()));
    GlobalUnlock(block);
    return block;
}

QByteArray bytesOf(HGLOBAL block)
{
    // A handle that can't be locked gives an empty array, so comparing with non-empty content
    // fails instead of crashing.
    const void *bytes = GlobalLock(block);
    if (!bytes)
        return QByteArray();
    // Copied before the unlock, because the pointer is good only while the block is locked. The
    // length is the block's own, so terminators and trailing bytes count in a comparison.
    QByteArray copy(static_cast<const char *>(bytes), static_cast<int>(GlobalSize(block)));
    GlobalUnlock(block);
    return copy;
}

QByteArray textBytes(const char16_t *text)
{
    // Includes the terminator and counts bytes: u"text" is 4 characters and a terminator, so (4 +
    // 1) * 2 = 10 bytes.
    return QByteArray(reinterpret_cast<const char *>(text),
                      static_cast<int>((std::char_traits<char16_t>::length(text) + 1) * 2));
}

// The whole content of a stream, read from its start; the position is left at
// the end.
QByteArray streamBytes(IStream *stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    QByteArray bytes;
    char buffer[256];
    ULONG read = 0;
    // A read at the end can succeed with zero bytes, so the loop has to look at the count as well
    // as the result.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.append(buffer, static_cast<int>(read));
    return bytes;
}

ULONGLONG streamPosition(IStream *stream)
{
    // Seeking by zero from the current position reports the position without moving it, which lets
    // a test look at a shared stream undisturbed.
    LARGE_INTEGER none{};
    ULARGE_INTEGER position{};
    stream->Seek(none, STREAM_SEEK_CUR, &position);
    return position.QuadPart;
}

ULONG referenceCount(IUnknown *object)
{
    // Release returns the count after its decrement, so the pair gives the count as it stood
    // before: an object with one reference goes to 2 and answers 1.
    object->AddRef();
    return object->Release();
}

// Returns a stream with one reference, owned by the caller. The write leaves the position behind
// the last byte, so "stream bytes" leaves it at 12; a caller that wants to read must seek first.
IStream *newStream(const QByteArray &bytes)
{
    IStream *stream = nullptr;
    // EXPECT and not ASSERT, since gtest's fatal checks return without a value and can't be used
    // in a function that returns one.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), nullptr);
    return stream;
}

const char16_t kContents[] = u"Contents";

// A compound file in memory holding one stream "Contents".
IStorage *newStorage(const QByteArray &contents)
{
    ILockBytes *bytes = nullptr;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage *storage = nullptr;
    EXPECT_EQ(
        StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
        S_OK);
    // The storage holds a reference of its own to the lock bytes, so dropping this one makes the
    // memory go together with the storage.
    bytes->Release();
    IStream *inner = nullptr;
    storage->CreateStream(kContents, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &inner);
    inner->Write(contents.constData(), static_cast<ULONG>(contents.size()), nullptr);
    // The stream was opened for exclusive use, so it has to be closed before a reader can open
    // "Contents" again.
    inner->Release();
    storage->Commit(STGC_DEFAULT);
    return storage;
}

QByteArray storageContents(IStorage *storage)
{
    IStream *inner = nullptr;
    // A storage without the stream gives empty bytes, which differ from the non-empty contents the
    // tests expect.
    if (FAILED(storage->OpenStream(kContents, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &inner)))
        return QByteArray();
    const QByteArray bytes = streamBytes(inner);
    inner->Release();
    return bytes;
}

// A compound file in global memory (as the clipboard keeps a storage), read
// back through a storage over it.
QByteArray compoundFileContents(HGLOBAL block)
{
    // The lock bytes free their block when they go, because of the TRUE. They therefore get a
    // duplicate, and the handle passed in, which belongs to the clipboard, stays valid.
    ILockBytes *bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(OleDuplicateData(block, 0, 0), TRUE, &bytes)))
        return QByteArray();
    IStorage *storage = nullptr;
    QByteArray contents;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                             &storage))) {
        contents = storageContents(storage);
        storage->Release();
    }
    bytes->Release();
    return contents;
}

// Builds the smallest enhanced metafile these tests need, a header and an end record without
// drawing, so that copies can be compared byte for byte.
std::vector<unsigned char> emfBits()
{
    // EMR_HEADER (88 bytes) and EMR_EOF (20 bytes).
    std::vector<unsigned char> bits(108, 0);
    // Copies a 4-byte value to a byte offset with memcpy, so the byte vector needs no particular
    // alignment.
    auto put = [&](size_t at, DWORD value) { std::memcpy(bits.data() + at, &value, 4); };
    put(0, EMR_HEADER);
    put(4, 88);
    put(40, ENHMETA_SIGNATURE);
    put(44, 0x10000);
    // The header states the length of the whole metafile, 88 + 20 = 108, and at 52 its number of
    // records, 2. Both have to follow if a record is added.
    put(48, 108);
    put(52, 2);
    put(88, EMR_EOF);
    put(92, 20);
    // The end record closes with its own size again: it starts at 88, its last value sits at 88 +
    // 16 = 104, and the data ends at 108.
    put(104, 20);
    return bits;
}

// The first call has no buffer and only returns the size needed; the second fills a vector of that
// size. If the size comes back as zero, the result is an empty vector.
std::vector<unsigned char> enhMetaFileBits(HENHMETAFILE metafile)
{
    std::vector<unsigned char> bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
    return bits;
}

std::vector<unsigned char> wmfBits()
{
    // The header (9 words) and META_EOF (3 words).
    std::vector<unsigned char> bits(24, 0);
    // A Windows metafile counts in 16-bit words, so the 9 is the header's length in words, 18
    // bytes.
    const WORD header[] = {1, 9, 0x300};
    std::memcpy(bits.data(), header, sizeof header);
    // The total is 9 + 3 = 12 words, which is the 24 bytes allocated above.
    const DWORD words = 12;
    std::memcpy(bits.data() + 6, &words, 4);
    const DWORD largestRecord = 3;
    // The end record is also the largest one, so the same value 3 goes into the header at 12 and
    // into the record's own size at 18. The record's function number at 22 stays zero, which marks
    // the end.
    std::memcpy(bits.data() + 12, &largestRecord, 4);
    std::memcpy(bits.data() + 18, &largestRecord, 4);
    return bits;
}

std::vector<unsigned char> metaFileBits(HMETAFILE metafile)
{
    std::vector<unsigned char> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
    return bits;
}

// Copies the structure only. The hMF in the result is still the metafile that belongs to the
// block, so it must be used before the block's medium is released and must not be deleted by the
// caller.
METAFILEPICT pictureOf(HGLOBAL block)
{
    METAFILEPICT picture{};
    std::memcpy(&picture, GlobalLock(block), sizeof picture);
    GlobalUnlock(block);
    return picture;
}

// The pixels of a 2 by 2 bitmap at 32 bits each: 2 * 2 * 4 = 16 bytes. The values differ, so
// swapped or missing pixels would show.
const unsigned char kBitmapBits[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Reads as many bytes as the test bitmap has. If the handle can't be read, the zeros the vector
// started with remain, and they don't match kBitmapBits.
std::vector<unsigned char> bitmapBits(HBITMAP bitmap)
{
    std::vector<unsigned char> bits(sizeof kBitmapBits);
    GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
    return bits;
}

// The release object stays null, so whoever releases this medium frees the block itself. The other
// medium builders below rely on the same.
STGMEDIUM globalMedium(const QByteArray &bytes)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = blockOf(bytes);
    return medium;
}

// Takes over the caller's reference without adding one, so a test that wants to use the stream
// after the medium has gone must call AddRef first.
STGMEDIUM streamMedium(IStream *stream)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    return medium;
}

// As with the stream, the medium takes over the one reference that came with the storage.
STGMEDIUM storageMedium(IStorage *storage)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    return medium;
}

STGMEDIUM fileMedium(const QString &path)
{
    const std::u16string name = path.toStdU16String();
    STGMEDIUM medium{};
    medium.tymed = TYMED_FILE;
    // Allocated with the COM task allocator because ReleaseStgMedium frees the name with it. The
    // extra character carries the terminator along in the copy below.
    medium.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
    std::memcpy(medium.lpszFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return medium;
}

STGMEDIUM bitmapMedium()
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    medium.hBitmap = CreateBitmap(2, 2, 1, 32, kBitmapBits);
    return medium;
}

STGMEDIUM enhMetaFileMedium()
{
    const std::vector<unsigned char> bits = emfBits();
    STGMEDIUM medium{};
    medium.tymed = TYMED_ENHMF;
    medium.hEnhMetaFile = SetEnhMetaFileBits(static_cast<UINT>(bits.size()), bits.data());
    return medium;
}

// Builds a medium of two nested resources, a global block and the metafile whose handle is stored
// in it. A full copy has to duplicate both. The extents 10 and 20 differ so that the tests can
// recognize them in a copy.
STGMEDIUM metaFilePictMedium()
{
    const std::vector<unsigned char> bits = wmfBits();
    METAFILEPICT picture{MM_ANISOTROPIC, 10, 20,
                         SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data())};
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
    std::memcpy(GlobalLock(medium.hMetaFilePict), &picture, sizeof picture);
    GlobalUnlock(medium.hMetaFilePict);
    return medium;
}

// Asks for the whole content, with no target device. The tymed may combine several kinds with a
// bitwise or, and then the medium that comes back tells which one was served.
FORMATETC requestFor(UINT format, DWORD tymed)
{
    return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, tymed};
}

// Opening for writing empties a file that already exists, and the result is true only if the full
// length was accepted.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened gives the same empty result as an empty file, so the tests compare
// with non-empty content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ids come from the system at run time and fit in 16 bits, which is why the tests may cast
// them to quint16 for addData.
const UINT cfTestStream = RegisterClipboardFormatW(u"Multi Data Object Stream");
const UINT cfTestStorage = RegisterClipboardFormatW(u"Multi Data Object Storage");
const UINT cfTestFile = RegisterClipboardFormatW(u"Multi Data Object File");
const UINT cfTestEmpty = RegisterClipboardFormatW(u"Multi Data Object Empty");

class MultiDataObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        kplatform::control::resetSession();
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        // Taken before the object is made, so each later comparison reads as "one more than
        // before" while the object lives.
        m_liveBefore = liveComObjects();
        m_object = KxMultiDataObject::create();
        ASSERT_NE(m_object, nullptr);
        EXPECT_EQ(liveComObjects(), m_liveBefore + 1);
    }
    void TearDown() override
    {
        // The object has to go before OLE is shut down, since its mediums include streams and
        // storages that OLE made.
        releaseObject();
        OleUninitialize();
        kplatform::control::resetSession();
        // Compared last, when the object, OLE and the session have been dealt with, so that an
        // object still alive at this point counts as a leak.
        EXPECT_EQ(liveComObjects(), m_liveBefore);
    }

    // Clearing the pointer makes a second call harmless: a test may release early, and the
    // teardown then finds nothing left to do.
    void releaseObject()
    {
        if (m_object)
            m_object->Release();
        m_object = nullptr;
    }

    QTemporaryDir m_dir;
    KxMultiDataObject *m_object = nullptr;
    long m_liveBefore = 0;
};

// One row of the request table. A row that checks a side effect as well as the result returns
// E_UNEXPECTED when the side effect is wrong; as no row expects that value, the mismatch shows up
// as a failed result.
struct Answer
{
    const char *name;
    std::function<HRESULT(KxMultiDataObject *)> call;
    HRESULT expected;
};

TEST_F(MultiDataObjectTest, AnswersEachRequestAsTheTableSays)
{
    m_object->addData(CF_UNICODETEXT, globalMedium(textBytes(u"text")));
    // An entry whose tymed is zero: it is in the list but shares no tymed bit with a request.
    STGMEDIUM none{};
    m_object->addData(static_cast<quint16>(cfTestEmpty), none);

    const Answer answers[] = {
        {"GetData without a request",
         [](KxMultiDataObject *o) {
             STGMEDIUM medium{};
             return o->GetData(nullptr, &medium);
         },
         E_INVALIDARG},
        {"GetData without a medium",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             return o->GetData(&request, nullptr);
         },
         E_INVALIDARG},
        {"GetData of a held format in a tymed it is not held in",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_ISTREAM);
             STGMEDIUM medium{};
             return o->GetData(&request, &medium);
         },
         DV_E_FORMATETC},
        {"GetData of a format not held",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_TEXT, TYMED_HGLOBAL);
             STGMEDIUM medium{};
             return o->GetData(&request, &medium);
         },
         DV_E_FORMATETC},
        {"GetData of an entry without data, whose tymed no request shares",
         [](KxMultiDataObject *o) {
             // 127 sets the seven medium bits from 1 to 64, so the request accepts each ordinary
             // kind. Even so, 127 & 0 is 0 and the entry doesn't match.
             FORMATETC request = requestFor(cfTestEmpty, 127);
             // The medium is filled beforehand to show that a refused request leaves the caller's
             // medium alone.
             STGMEDIUM medium = globalMedium("kept");
             const HRESULT hr = o->GetData(&request, &medium);
             const bool untouched = bytesOf(medium.hGlobal) == "kept";
             ReleaseStgMedium(&medium);
             return untouched ? hr : E_UNEXPECTED;
         },
         DV_E_FORMATETC},
        {"GetDataHere without a medium",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             return o->GetDataHere(&request, nullptr);
         },
         E_INVALIDARG},
        {"GetDataHere into a medium without a tymed",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             // The format is held, so only the zero tymed of the medium can be the reason for the
             // refusal.
             STGMEDIUM medium{};
             return o->GetDataHere(&request, &medium);
         },
         E_INVALIDARG},
        {"GetDataHere of a format not held",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_TEXT, TYMED_HGLOBAL);
             // 64 bytes are plenty, so the refusal comes from the format and not from the size.
             STGMEDIUM medium = globalMedium(QByteArray(64, 0));
             const HRESULT hr = o->GetDataHere(&request, &medium);
             ReleaseStgMedium(&medium);
             return hr;
         },
         DV_E_FORMATETC},
        {"GetDataHere into a medium of another tymed than the entry's",
         [](KxMultiDataObject *o) {
             // The request admits the entry's global memory as well as a stream, so the entry is
             // found. The medium supplied is a stream, though, and that mismatch gets DV_E_TYMED
             // where an entry not found gets DV_E_FORMATETC.
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL | TYMED_ISTREAM);
             IStream *stream = newStream(QByteArray());
             STGMEDIUM medium = streamMedium(stream);
             const HRESULT hr = o->GetDataHere(&request, &medium);
             const bool untouched = streamBytes(stream).isEmpty();
             ReleaseStgMedium(&medium);
             return untouched ? hr : E_UNEXPECTED;
         },
         DV_E_TYMED},
        {"GetDataHere of an entry without data",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(cfTestEmpty, 127);
             STGMEDIUM medium = globalMedium("kept");
             const HRESULT hr = o->GetDataHere(&request, &medium);
             const bool untouched = bytesOf(medium.hGlobal) == "kept";
             ReleaseStgMedium(&medium);
             return untouched ? hr : E_UNEXPECTED;
         },
         DV_E_FORMATETC},
        {"QueryGetData of a held format",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             return o->QueryGetData(&request);
         },
         S_OK},
        {"QueryGetData compares neither aspect, index nor target device",
         [](KxMultiDataObject *o) {
             DVTARGETDEVICE device{};
             device.tdSize = sizeof device;
             // Differs from the entry in device, aspect and index. Of the two tymeds asked for
             // only global memory is held, and one shared bit is enough.
             FORMATETC request{CF_UNICODETEXT, &device, DVASPECT_ICON, 3, TYMED_HGLOBAL | TYMED_FILE};
             return o->QueryGetData(&request);
         },
         S_OK},
        {"QueryGetData of a held format in a tymed it is not held in",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_GDI);
             return o->QueryGetData(&request);
         },
         DV_E_FORMATETC},
        {"QueryGetData without a request", [](KxMultiDataObject *o) { return o->QueryGetData(nullptr); },
         E_INVALIDARG},
        {"GetCanonicalFormatEtc",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             FORMATETC canonical{};
             return o->GetCanonicalFormatEtc(&request, &canonical);
         },
         DATA_S_SAMEFORMATETC},
        {"SetData",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_TEXT, TYMED_HGLOBAL);
             STGMEDIUM medium{};
             return o->SetData(&request, &medium, TRUE);
         },
         E_NOTIMPL},
        {"DAdvise clears the connection",
         [](KxMultiDataObject *o) {
             FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
             // Starts at a nonzero value, so that the clearing can be seen.
             DWORD connection = 7;
             const HRESULT hr = o->DAdvise(&request, 0, nullptr, &connection);
             return connection == 0 ? hr : E_UNEXPECTED;
         },
         OLE_E_ADVISENOTSUPPORTED},
        {"DUnadvise", [](KxMultiDataObject *o) { return o->DUnadvise(1); }, OLE_E_ADVISENOTSUPPORTED},
        {"EnumDAdvise leaves its out pointer alone",
         [](KxMultiDataObject *o) {
             // An arbitrary marker that is only compared and not dereferenced. If the call wrote
             // to the pointer, even null, the comparison would fail.
             auto *marker = reinterpret_cast<IEnumSTATDATA *>(0x1234);
             IEnumSTATDATA *out = marker;
             const HRESULT hr = o->EnumDAdvise(&out);
             return out == marker ? hr : E_UNEXPECTED;
         },
         OLE_E_ADVISENOTSUPPORTED},
        {"EnumFormatEtc without an out pointer",
         [](KxMultiDataObject *o) { return o->EnumFormatEtc(DATADIR_GET, nullptr); }, S_OK},
        {"QueryInterface for the enumerator's interface",
         [](KxMultiDataObject *o) {
             void *out = o;
             const HRESULT hr = o->QueryInterface(IID_IEnumFORMATETC, &out);
             return out == nullptr ? hr : E_UNEXPECTED;
         },
         E_NOINTERFACE},
        {"QueryInterface for IDataObject",
         [](KxMultiDataObject *o) {
             void *out = nullptr;
             const HRESULT hr = o->QueryInterface(IID_IDataObject, &out);
             if (out != static_cast<IDataObject *>(o))
                 return E_UNEXPECTED;
             // The successful query added a reference. It is given back here, so that the count
             // after the loop is still 1.
             o->Release();
             return hr;
         },
         S_OK},
    };
    // The rows share one object, so each has to leave its entries and references as it found them.
    // The reference count below the loop checks the second part.
    for (const Answer &answer : answers) {
        SCOPED_TRACE(answer.name);
        EXPECT_EQ(answer.call(m_object), answer.expected);
    }
    EXPECT_EQ(referenceCount(m_object), 1u);
}

TEST_F(MultiDataObjectTest, AnObjectWithoutEntriesMakesNoEnumerator)
{
    EXPECT_FALSE(m_object->hasData());
    // A non-null marker, so the null found afterwards must have been written by the call. A caller
    // gets S_OK without an enumerator here and has to test the pointer, not just the result.
    auto *marker = reinterpret_cast<IEnumFORMATETC *>(0x1234);
    IEnumFORMATETC *enumerator = marker;
    EXPECT_EQ(m_object->EnumFormatEtc(DATADIR_GET, &enumerator), S_OK);
    EXPECT_EQ(enumerator, nullptr);
}

TEST_F(MultiDataObjectTest, AFormatHeldTwiceIsListedOnceWithBothTymedsAndServedByTheFirstEntry)
{
    IStream *stream = newStream("<p>stream</p>");
    // The HTML format is added first and again third, with the text between. The list is in the
    // order of first appearance, so HTML comes before text.
    m_object->addData(static_cast<quint16>(clpbrd::cfHtmlFormat), globalMedium("<p>global</p>"));
    m_object->addData(CF_UNICODETEXT, globalMedium(textBytes(u"text")));
    m_object->addData(static_cast<quint16>(clpbrd::cfHtmlFormat), streamMedium(stream));
    EXPECT_TRUE(m_object->hasData());

    IEnumFORMATETC *enumerator = nullptr;
    ASSERT_EQ(m_object->EnumFormatEtc(DATADIR_SET, &enumerator), S_OK); // the direction is not looked at
    ASSERT_NE(enumerator, nullptr);
    FORMATETC formats[4] = {};
    ULONG fetched = 0;
    // Four are asked for and three entries are held, but the two HTML entries merge into one, so 2
    // come back with S_FALSE.
    EXPECT_EQ(enumerator->Next(4, formats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(formats[0].cfFormat, clpbrd::cfHtmlFormat);
    // The merged line carries the tymeds of both entries: 1 | 4 = 5.
    EXPECT_EQ(formats[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL | TYMED_ISTREAM));
    EXPECT_EQ(formats[0].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(formats[0].lindex, -1);
    EXPECT_EQ(formats[0].ptd, nullptr);
    EXPECT_EQ(formats[1].cfFormat, CF_UNICODETEXT);
    EXPECT_EQ(formats[1].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    enumerator->Release();

    // Both HTML entries match this request, and the one added first is served. Narrowing the
    // request to a stream further down passes over it and reaches the later entry.
    FORMATETC request = requestFor(clpbrd::cfHtmlFormat, TYMED_HGLOBAL | TYMED_ISTREAM);
    STGMEDIUM medium{};
    ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(bytesOf(medium.hGlobal), "<p>global</p>");
    ReleaseStgMedium(&medium);

    request.tymed = TYMED_ISTREAM;
    ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(medium.pstm, stream);
    // Gives back the reference GetData added for the caller; the object's own reference keeps the
    // stream alive for the checks below.
    ReleaseStgMedium(&medium);

    // A snapshot: entries added later are not in an enumerator made before.
    clpbrd::FormatMediumPair entry{};
    EXPECT_TRUE(m_object->findData(request, entry));
    // The entry carries the stream the object holds, with the entry's own tymed and not the merged
    // one the enumerator lists. Nothing is released afterwards, unlike with a medium from GetData.
    EXPECT_EQ(entry.medium.pstm, stream);
    EXPECT_EQ(entry.format.tymed, static_cast<DWORD>(TYMED_ISTREAM));
}

TEST_F(MultiDataObjectTest, StreamsAndStoragesAreSharedWithoutBeingRewound)
{
    IStream *stream = newStream("0123456789");
    LARGE_INTEGER three{};
    // The write left the position at 10. Moving it to 3, neither the start nor the end, lets the
    // test notice a rewind as well as a seek to the end.
    three.QuadPart = 3;
    stream->Seek(three, STREAM_SEEK_SET, nullptr);
    IStorage *storage = newStorage("inside");
    m_object->addData(static_cast<quint16>(cfTestStream), streamMedium(stream));
    m_object->addData(static_cast<quint16>(cfTestStorage), storageMedium(storage));

    FORMATETC request = requestFor(cfTestStream, TYMED_ISTREAM);
    STGMEDIUM first{};
    STGMEDIUM second{};
    ASSERT_EQ(m_object->GetData(&request, &first), S_OK);
    ASSERT_EQ(m_object->GetData(&request, &second), S_OK);
    EXPECT_EQ(first.pstm, stream);
    EXPECT_EQ(second.pstm, stream);
    // Without a release object, ReleaseStgMedium drops the stream reference itself, which is why
    // two releases bring the count from 3 back to 1.
    EXPECT_EQ(first.pUnkForRelease, nullptr);
    EXPECT_EQ(referenceCount(stream), 3u); // the object's and the two callers'
    EXPECT_EQ(streamPosition(stream), 3u);
    ReleaseStgMedium(&first);
    ReleaseStgMedium(&second);
    EXPECT_EQ(referenceCount(stream), 1u);

    // Two kinds are acceptable, but the medium returned must name just the one it holds, or the
    // receiver couldn't tell which member of the union to read.
    request = requestFor(cfTestStorage, TYMED_ISTORAGE | TYMED_HGLOBAL);
    ASSERT_EQ(m_object->GetData(&request, &first), S_OK);
    ASSERT_EQ(first.tymed, static_cast<DWORD>(TYMED_ISTORAGE));
    EXPECT_EQ(first.pstg, storage);
    EXPECT_EQ(storageContents(first.pstg), "inside");
    ReleaseStgMedium(&first);
    EXPECT_EQ(referenceCount(storage), 1u);
}

TEST_F(MultiDataObjectTest, HandlesArePassedOutAsCopiesOfTheirOwn)
{
    m_object->addData(CF_UNICODETEXT, globalMedium(textBytes(u"h\u00e9llo")));
    // The structure is kept to compare handles later. From addData on the handles belong to the
    // object, so the test reads them but doesn't release them.
    const STGMEDIUM bitmap = bitmapMedium();
    m_object->addData(CF_BITMAP, bitmap);
    const STGMEDIUM enhanced = enhMetaFileMedium();
    m_object->addData(CF_ENHMETAFILE, enhanced);
    const STGMEDIUM picture = metaFilePictMedium();
    m_object->addData(CF_METAFILEPICT, picture);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round); // the copies go, the object's mediums stay
        FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
        STGMEDIUM medium{};
        ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
        EXPECT_EQ(medium.pUnkForRelease, nullptr);
        EXPECT_EQ(bytesOf(medium.hGlobal), textBytes(u"h\u00e9llo"));
        // The stored block was allocated as moveable only, so the extra flag shows that this block
        // was newly made for the caller.
        EXPECT_EQ(GlobalFlags(medium.hGlobal) & GMEM_DDESHARE, static_cast<UINT>(GMEM_DDESHARE));
        ReleaseStgMedium(&medium);

        request = requestFor(CF_BITMAP, TYMED_GDI);
        ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
        ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_GDI));
        // Another handle with the same pixels: the caller can delete its bitmap while the object
        // keeps its own for the next request.
        EXPECT_NE(medium.hBitmap, bitmap.hBitmap);
        EXPECT_EQ(bitmapBits(medium.hBitmap), bitmapBits(bitmap.hBitmap));
        ReleaseStgMedium(&medium);

        request = requestFor(CF_ENHMETAFILE, TYMED_ENHMF);
        ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
        EXPECT_NE(medium.hEnhMetaFile, enhanced.hEnhMetaFile);
        EXPECT_EQ(enhMetaFileBits(medium.hEnhMetaFile), emfBits());
        ReleaseStgMedium(&medium);

        request = requestFor(CF_METAFILEPICT, TYMED_MFPICT);
        ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
        ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_MFPICT));
        EXPECT_NE(medium.hMetaFilePict, picture.hMetaFilePict);
        const METAFILEPICT copied = pictureOf(medium.hMetaFilePict);
        EXPECT_EQ(copied.mm, MM_ANISOTROPIC);
        EXPECT_EQ(copied.xExt, 10);
        EXPECT_EQ(copied.yExt, 20);
        // The nested metafile has to be duplicated too. With a shared handle, releasing the copy
        // in the first round would delete the object's metafile, and the second round and the
        // check after the loop would fail.
        EXPECT_NE(copied.hMF, pictureOf(picture.hMetaFilePict).hMF);
        EXPECT_EQ(metaFileBits(copied.hMF), wmfBits());
        ReleaseStgMedium(&medium);
    }
    EXPECT_EQ(metaFileBits(pictureOf(picture.hMetaFilePict).hMF), wmfBits());
}

TEST_F(MultiDataObjectTest, APictureUnderARegisteredFormatIsCopiedAsTheKindItsTymedHolds)
{
    // A registered id says nothing about the kind of content, unlike CF_BITMAP or CF_ENHMETAFILE.
    // The way to copy the handle therefore has to follow from the entry's tymed.
    const UINT bitmapFormat = RegisterClipboardFormatW(u"Multi Data Object Bitmap");
    const UINT metafileFormat = RegisterClipboardFormatW(u"Multi Data Object Metafile");
    const STGMEDIUM bitmap = bitmapMedium();
    m_object->addData(static_cast<quint16>(bitmapFormat), bitmap);
    const STGMEDIUM enhanced = enhMetaFileMedium();
    m_object->addData(static_cast<quint16>(metafileFormat), enhanced);

    FORMATETC request = requestFor(bitmapFormat, TYMED_GDI);
    STGMEDIUM medium{};
    ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_GDI));
    EXPECT_NE(medium.hBitmap, bitmap.hBitmap);
    EXPECT_EQ(bitmapBits(medium.hBitmap), bitmapBits(bitmap.hBitmap));
    ReleaseStgMedium(&medium);

    request = requestFor(metafileFormat, TYMED_ENHMF);
    ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ENHMF));
    EXPECT_NE(medium.hEnhMetaFile, enhanced.hEnhMetaFile);
    EXPECT_EQ(enhMetaFileBits(medium.hEnhMetaFile), emfBits());
    ReleaseStgMedium(&medium);
}

TEST_F(MultiDataObjectTest, AFileIsHandedOutByNameAndStaysWithTheObject)
{
    const QString path = m_dir.path() + QStringLiteral("/49159_2");
    ASSERT_TRUE(writeFile(path, "file bytes"));
    STGMEDIUM stored = fileMedium(path);
    m_object->addData(static_cast<quint16>(cfTestFile), stored);

    FORMATETC request = requestFor(cfTestFile, TYMED_FILE);
    STGMEDIUM medium{};
    ASSERT_EQ(m_object->GetData(&request, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_FILE));
    // The name is a copy of its own, because releasing the medium frees the string.
    EXPECT_NE(medium.lpszFileName, stored.lpszFileName);
    EXPECT_EQ(QString::fromUtf16(medium.lpszFileName), path);
    // The release object is what protects the file: with it, ReleaseStgMedium frees the name and
    // calls Release on the object, and without it the call would delete the file from disk. The
    // object's count accordingly goes from 1 to 2 and back to 1.
    EXPECT_EQ(medium.pUnkForRelease, static_cast<IUnknown *>(m_object));
    EXPECT_EQ(referenceCount(m_object), 2u);
    ReleaseStgMedium(&medium);
    EXPECT_EQ(referenceCount(m_object), 1u);
    EXPECT_EQ(fileBytes(path), "file bytes");
    // The directory still holds the one file, so the request was answered without a temporary copy
    // beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("49159_2")});

    // Into a file the caller names: the bytes are copied over whatever it holds.
    const QString target = m_dir.path() + QStringLiteral("/target");
    // The old content is longer than the 10 new bytes, so a copy that didn't shorten the file
    // would leave a tail behind.
    ASSERT_TRUE(writeFile(target, "older and longer content"));
    STGMEDIUM here = fileMedium(target);
    ASSERT_EQ(m_object->GetDataHere(&request, &here), S_OK);
    EXPECT_EQ(fileBytes(target), "file bytes");
    // Only the name is freed here. This medium has no release object, so ReleaseStgMedium would
    // remove the file as well.
    CoTaskMemFree(here.lpszFileName);
}

TEST_F(MultiDataObjectTest, GetDataHereCopiesIntoTheCallersMediumOrLeavesItAsItWas)
{
    m_object->addData(CF_UNICODETEXT, globalMedium(textBytes(u"text")));
    IStream *shared = newStream("stream bytes");
    m_object->addData(static_cast<quint16>(cfTestStream), streamMedium(shared));
    m_object->addData(static_cast<quint16>(cfTestStorage), storageMedium(newStorage("inside")));
    m_object->addData(CF_BITMAP, bitmapMedium());
    m_object->addData(CF_METAFILEPICT, metaFilePictMedium());

    FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
    // The block has 64 bytes and the text needs 10: the first 10 are overwritten, the other 54
    // keep their fill, and the handle stays the same.
    STGMEDIUM medium = globalMedium(QByteArray(64, 'x'));
    HGLOBAL block = medium.hGlobal;
    ASSERT_EQ(m_object->GetDataHere(&request, &medium), S_OK);
    EXPECT_EQ(medium.hGlobal, block);
    EXPECT_EQ(bytesOf(block).left(10), textBytes(u"text"));
    EXPECT_EQ(bytesOf(block).mid(10), QByteArray(54, 'x'));
    ReleaseStgMedium(&medium);

    // Four bytes can't take the 10 of the text. The request is refused as a whole, without writing
    // the part that would fit.
    medium = globalMedium("tiny");
    block = medium.hGlobal;
    EXPECT_EQ(m_object->GetDataHere(&request, &medium), DV_E_FORMATETC);
    EXPECT_EQ(medium.hGlobal, block);
    EXPECT_EQ(bytesOf(block), "tiny");
    ReleaseStgMedium(&medium);

    request = requestFor(cfTestStream, TYMED_ISTREAM);
    IStream *target = newStream("");
    medium = streamMedium(target);
    ASSERT_EQ(m_object->GetDataHere(&request, &medium), S_OK);
    // The target is back at the position it had before the copy, not behind the 12 bytes written,
    // so the caller can read it straight away.
    EXPECT_EQ(streamPosition(target), 0u);
    // The stream the object shares stands where it stood: its data runs up to there.
    EXPECT_EQ(streamPosition(shared), 12u);
    EXPECT_EQ(streamBytes(target), "stream bytes");
    ReleaseStgMedium(&medium);

    request = requestFor(cfTestStorage, TYMED_ISTORAGE);
    // The target already has a "Contents" stream with longer text, so the check covers replacing
    // an element and not just adding one.
    medium = storageMedium(newStorage("will be replaced"));
    ASSERT_EQ(m_object->GetDataHere(&request, &medium), S_OK);
    EXPECT_EQ(storageContents(medium.pstg), "inside");
    ReleaseStgMedium(&medium);

    request = requestFor(CF_BITMAP, TYMED_GDI);
    // A bitmap handle the caller already has can't be filled in place, so the request is refused
    // and the handle is left alone. Replacing it would lose the caller's bitmap.
    medium = bitmapMedium();
    HBITMAP own = medium.hBitmap;
    EXPECT_EQ(m_object->GetDataHere(&request, &medium), DV_E_FORMATETC);
    EXPECT_EQ(medium.hBitmap, own);
    ReleaseStgMedium(&medium);
    // With the tymed set and the handle null there is nothing to overwrite, so the call stores a
    // copy here, and the caller has to release it.
    medium = STGMEDIUM{};
    medium.tymed = TYMED_GDI;
    ASSERT_EQ(m_object->GetDataHere(&request, &medium), S_OK);
    EXPECT_EQ(bitmapBits(medium.hBitmap), std::vector<unsigned char>(kBitmapBits, kBitmapBits + 16));
    ReleaseStgMedium(&medium);

    request = requestFor(CF_METAFILEPICT, TYMED_MFPICT);
    // The same rule as for the bitmap: a picture the caller already holds is neither replaced nor
    // changed.
    medium = metaFilePictMedium();
    block = medium.hMetaFilePict;
    EXPECT_EQ(m_object->GetDataHere(&request, &medium), DV_E_FORMATETC);
    EXPECT_EQ(medium.hMetaFilePict, block);
    ReleaseStgMedium(&medium);
}

// A release object that, when it goes, calls back into the data object as a
// medium's owner may do.
class CallingBackUnknown : public IUnknown
{
public:
    explicit CallingBackUnknown(IDataObject *target) : m_target(target) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The last release calls back into the data object while that object is letting go of its
        // mediums. The answers are stored in members because the test can't ask the data object
        // once it is gone. This object doesn't delete itself; it lives on the test's stack.
        const ULONG count = --m_count;
        if (count == 0) {
            addRefAnswer = m_target->AddRef();
            FORMATETC request = requestFor(CF_UNICODETEXT, TYMED_HGLOBAL);
            queryAnswer = m_target->QueryGetData(&request);
            releaseAnswer = m_target->Release();
            ++released;
        }
        return count;
    }

    ULONG addRefAnswer = 0;
    // This and the Release answer start at values the test rejects, so a call-back that didn't run
    // can't pass unnoticed.
    HRESULT queryAnswer = S_OK;
    ULONG releaseAnswer = 0;
    int released = 0;

private:
    IDataObject *m_target;
    // Starts at one, the reference that the medium naming this object takes over, so one Release
    // brings it to zero.
    std::atomic<ULONG> m_count{1};
};

TEST_F(MultiDataObjectTest, TheLastReleaseReleasesEveryMediumOnce)
{
    // The mediums are copied by value into the object, and the test keeps these structures only to
    // probe the handles after the object has gone.
    STGMEDIUM text = globalMedium(textBytes(u"text"));
    m_object->addData(CF_UNICODETEXT, text);
    IStream *stream = newStream("stream");
    stream->AddRef(); // ours, to see the object's go
    m_object->addData(static_cast<quint16>(cfTestStream), streamMedium(stream));
    STGMEDIUM bitmap = bitmapMedium();
    m_object->addData(CF_BITMAP, bitmap);
    STGMEDIUM enhanced = enhMetaFileMedium();
    m_object->addData(CF_ENHMETAFILE, enhanced);
    CallingBackUnknown owner(m_object);
    STGMEDIUM owned = globalMedium("owned elsewhere");
    owned.pUnkForRelease = &owner;
    m_object->addData(static_cast<quint16>(cfTestEmpty), owned);

    // Shows first that a release which isn't the last one leaves the object alive; only the next
    // one may destroy it.
    m_object->AddRef();
    EXPECT_EQ(m_object->Release(), 1u);
    EXPECT_EQ(liveComObjects(), m_liveBefore + 1);
    EXPECT_EQ(m_object->Release(), 0u);
    m_object = nullptr;

    EXPECT_EQ(liveComObjects(), m_liveBefore); // destroyed once, not again from the call-back
    EXPECT_EQ(owner.released, 1);
    // A count left at plain zero during the destruction would answer 1 to this AddRef and 0 to the
    // Release that follows, and that zero would start a second destruction.
    EXPECT_NE(owner.addRefAnswer, 1u); // the call-back did not bring the object back to life
    EXPECT_NE(owner.releaseAnswer, 0u);
    EXPECT_EQ(owner.queryAnswer, DV_E_FORMATETC); // whole, but its entries are already gone
    EXPECT_EQ(GlobalFlags(text.hGlobal), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(bytesOf(owned.hGlobal), "owned elsewhere"); // its release object's, not the object's
    EXPECT_EQ(stream->Release(), 0u);
    // The bitmap and the metafile were deleted with the object, so asking about their old handles
    // gives zero.
    EXPECT_EQ(GetObjectType(bitmap.hBitmap), 0u);
    EXPECT_EQ(GetEnhMetaFileBits(enhanced.hEnhMetaFile, 0, nullptr), 0u);
    // The object left this block to the release object, which doesn't free it, so the test has to.
    GlobalFree(owned.hGlobal);
}

TEST_F(MultiDataObjectTest, ReferencesCountedFromManyThreadsFreeTheObjectExactlyOnce)
{
    m_object->addData(CF_UNICODETEXT, globalMedium(textBytes(u"text")));
    std::vector<std::thread> threads;
    std::atomic<bool> sawZero{false};
    for (int t = 0; t < 8; ++t) {
        // Taken on this thread before the new one starts, so the thread owns a reference from its
        // first instruction, whatever the others are doing.
        m_object->AddRef(); // each thread's last reference
        // The pointer is captured by value, because m_object is cleared while the threads may
        // still be running.
        threads.emplace_back([object = m_object, &sawZero] {
            for (int i = 0; i < 20000; ++i) {
                object->AddRef();
                if (object->Release() == 0)
                    sawZero = true;
            }
            if (object->Release() == 0)
                sawZero = true;
        });
    }
    // The creator's reference goes while the threads still work.
    EXPECT_NE(m_object->Release(), 0u);
    // Cleared so that the teardown doesn't release a reference that has already been given up.
    m_object = nullptr;
    // All threads must be done before the flag and the live count are read, and before the
    // captured flag goes out of scope.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_TRUE(sawZero); // exactly one last Release, on whichever thread
    EXPECT_EQ(liveComObjects(), m_liveBefore);
}

// What a pasting program sees: the object on the clipboard through OLE, then
// the clipboard's own handles, then after the flush that the module's end
// performs.
TEST_F(MultiDataObjectTest, EveryMediumTravelsThroughTheClipboardAndOutlivesTheObject)
{
    const QString path = m_dir.path() + QStringLiteral("/file_2");
    ASSERT_TRUE(writeFile(path, "file bytes"));
    const QByteArray text = textBytes(u"h\u00e9llo");
    const QByteArray html = "Version:0.9\r\n<html><body>h&eacute;llo</body></html>";
    IStream *stream = newStream("stream bytes");

    m_object->addData(CF_UNICODETEXT, globalMedium(text));
    m_object->addData(static_cast<quint16>(clpbrd::cfHtmlFormat), globalMedium(html));
    m_object->addData(CF_BITMAP, bitmapMedium());
    m_object->addData(CF_ENHMETAFILE, enhMetaFileMedium());
    m_object->addData(CF_METAFILEPICT, metaFilePictMedium());
    m_object->addData(static_cast<quint16>(cfTestStream), streamMedium(stream));
    m_object->addData(static_cast<quint16>(cfTestStorage), storageMedium(newStorage("inside")));
    m_object->addData(static_cast<quint16>(cfTestFile), fileMedium(path));
    m_object->addData(static_cast<quint16>(clpbrd::cfIgnoreThisChange),
                      globalMedium(QByteArray(clpbrd::kIgnoreThisChangeContent, 4)));

    const DWORD sequence = GetClipboardSequenceNumber();
    ASSERT_EQ(OleSetClipboard(m_object), S_OK);
    EXPECT_GT(GetClipboardSequenceNumber(), sequence);
    EXPECT_EQ(OleIsCurrentClipboard(m_object), S_OK);
    // Kept for a comparison of identity only. The object is gone by the time the pointer is used
    // after the flush, so it must not be dereferenced.
    KxMultiDataObject *onClipboard = m_object;
    releaseObject(); // the clipboard's reference keeps it
    EXPECT_EQ(liveComObjects(), m_liveBefore + 1);

    IDataObject *clip = nullptr;
    ASSERT_EQ(OleGetClipboard(&clip), S_OK);
    IEnumFORMATETC *enumerator = nullptr;
    ASSERT_EQ(clip->EnumFormatEtc(DATADIR_GET, &enumerator), S_OK);
    // Pairs of format and tymed in the order they are listed, which must be the order they were
    // added in, with each format offering the one kind it was given as.
    std::vector<std::pair<UINT, DWORD>> listed;
    FORMATETC format{};
    while (enumerator->Next(1, &format, nullptr) == S_OK)
        listed.emplace_back(format.cfFormat, format.tymed);
    enumerator->Release();
    const std::vector<std::pair<UINT, DWORD>> expected = {{CF_UNICODETEXT, TYMED_HGLOBAL},
                                                          {clpbrd::cfHtmlFormat, TYMED_HGLOBAL},
                                                          {CF_BITMAP, TYMED_GDI},
                                                          {CF_ENHMETAFILE, TYMED_ENHMF},
                                                          {CF_METAFILEPICT, TYMED_MFPICT},
                                                          {cfTestStream, TYMED_ISTREAM},
                                                          {cfTestStorage, TYMED_ISTORAGE},
                                                          {cfTestFile, TYMED_FILE},
                                                          {clpbrd::cfIgnoreThisChange, TYMED_HGLOBAL}};
    EXPECT_EQ(listed, expected);

    // Fetches one format through OLE's data object and returns its content as bytes. A refused
    // request gives a text of its own, so it can't be mistaken for empty content. Bitmaps and
    // metafiles are not handled here and would give an empty array; the clipboard check below
    // covers them.
    const auto oleBytes = [clip](UINT id, DWORD tymed) {
        FORMATETC request = requestFor(id, tymed);
        STGMEDIUM medium{};
        if (clip->GetData(&request, &medium) != S_OK)
            return QByteArray("<no data>");
        QByteArray bytes;
        if (medium.tymed == TYMED_HGLOBAL)
            bytes = bytesOf(medium.hGlobal);
        else if (medium.tymed == TYMED_ISTREAM)
            bytes = streamBytes(medium.pstm);
        else if (medium.tymed == TYMED_ISTORAGE)
            bytes = storageContents(medium.pstg);
        else if (medium.tymed == TYMED_FILE)
            bytes = fileBytes(QString::fromUtf16(medium.lpszFileName));
        // Released only after the bytes have been copied out, since a stream, a block or a file
        // name may be gone afterwards.
        ReleaseStgMedium(&medium);
        return bytes;
    };
    EXPECT_EQ(oleBytes(CF_UNICODETEXT, TYMED_HGLOBAL), text);
    EXPECT_EQ(oleBytes(clpbrd::cfHtmlFormat, TYMED_HGLOBAL), html);
    EXPECT_EQ(oleBytes(cfTestStream, TYMED_ISTREAM), "stream bytes");
    EXPECT_EQ(oleBytes(cfTestStorage, TYMED_ISTORAGE), "inside");
    EXPECT_EQ(oleBytes(cfTestFile, TYMED_FILE), "file bytes");
    EXPECT_EQ(oleBytes(clpbrd::cfIgnoreThisChange, TYMED_HGLOBAL), QByteArray::fromHex("6E756C6C"));

    // The clipboard's own handles, rendered from the object on request.
    const auto readClipboard = [&](const char *when) {
        SCOPED_TRACE(when);
        // A failed ASSERT leaves just this lambda, not the test. The handles read below belong to
        // the clipboard, so none of them is freed, and they are used only until CloseClipboard.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(bytesOf(GetClipboardData(CF_UNICODETEXT)), text);
        EXPECT_EQ(bytesOf(GetClipboardData(clpbrd::cfHtmlFormat)), html);
        EXPECT_EQ(bitmapBits(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))),
                  std::vector<unsigned char>(kBitmapBits, kBitmapBits + 16));
        EXPECT_EQ(enhMetaFileBits(static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE))), emfBits());
        const METAFILEPICT picture = pictureOf(GetClipboardData(CF_METAFILEPICT));
        EXPECT_EQ(picture.yExt, 20);
        EXPECT_EQ(metaFileBits(picture.hMF), wmfBits());
        // The clipboard itself holds these three in global memory: the bytes of the stream, a
        // compound file for the storage, and the content of the file rather than its name.
        EXPECT_EQ(bytesOf(GetClipboardData(cfTestStream)), "stream bytes");
        EXPECT_EQ(compoundFileContents(GetClipboardData(cfTestStorage)), "inside");
        EXPECT_EQ(bytesOf(GetClipboardData(cfTestFile)), "file bytes");
        EXPECT_EQ(bytesOf(GetClipboardData(clpbrd::cfIgnoreThisChange)), QByteArray::fromHex("6E756C6C"));
        CloseClipboard();
    };
    readClipboard("rendered from the object");
    // Rendering the file did not take it from the object.
    EXPECT_EQ(oleBytes(cfTestFile, TYMED_FILE), "file bytes");
    // OLE's data object is let go before the flush, so that the live count afterwards depends on
    // the clipboard alone.
    clip->Release();

    // The flush puts the rendered data on the clipboard and drops the data object. The same reads
    // must then succeed although the object that supplied the content no longer exists.
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    EXPECT_EQ(liveComObjects(), m_liveBefore); // the clipboard let it go
    EXPECT_EQ(OleIsCurrentClipboard(onClipboard), S_FALSE);
    readClipboard("after the flush");
}

TEST_F(MultiDataObjectTest, AnotherProgramsCopyLetsTheObjectGoWithItsMediums)
{
    IStream *stream = newStream("stream");
    // The test's own reference, added so that the stream can still be asked for its count after
    // the object has gone.
    stream->AddRef();
    m_object->addData(static_cast<quint16>(cfTestStream), streamMedium(stream));
    ASSERT_EQ(OleSetClipboard(m_object), S_OK);
    releaseObject();
    EXPECT_EQ(liveComObjects(), m_liveBefore + 1);

    // Plays the other program with plain clipboard calls instead of OleSetClipboard. Emptying the
    // clipboard is what has to make OLE drop the object, without a flush or a release by the test.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // The clipboard takes over the block, so the test doesn't free it.
    SetClipboardData(CF_TEXT, blockOf("other"));
    CloseClipboard();
    EXPECT_EQ(liveComObjects(), m_liveBefore);
    // Creation and the AddRef made 2, and the object's end took one back; this call reaches 0 only
    // if the stream was released with the object.
    EXPECT_EQ(stream->Release(), 0u);
}

} // namespace
