/*
 * Exercises the registry that pairs each STGMEDIUM storage kind with a serialiser and a
 * deserialiser. The fixture's helpers carry the usual path: serialised turns a medium into bytes,
 * restored builds a new medium from them, and serialising that one again shows whether anything
 * was lost. For failures, serialises hands back the plain result and expectRefused checks that the
 * medium was left alone. Storage records differ from the other kinds, as they hold a mode and the
 * path of a copy on disk instead of the content. The tests share one registry, so a replaced codec
 * has to be put back.
 */
#include "mediumcodecregistry.h"

#include "clipboardtestsupport.h"
#include "itemfolders.h"
#include "itemtestsupport.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <qtwin.h>
#include <windows.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <cstring>

using namespace clpbrd;
using testsupport::CountingStream;
using testsupport::patternedBytes;

namespace {

// Each kind is a single bit, from 1 for TYMED_HGLOBAL to 64 for TYMED_ENHMF, so a combination such
// as 3 is a different value from any in this list.
const int kAllTymeds[] = {TYMED_HGLOBAL, TYMED_FILE,   TYMED_ISTREAM, TYMED_ISTORAGE,
                          TYMED_GDI,     TYMED_MFPICT, TYMED_ENHMF};

class MediumCodecTest : public ::testing::Test
{
protected:
    // The serialised bytes of a medium, through the registry.
    static QByteArray serialised(const STGMEDIUM &medium)
    {
        QByteArray bytes;
        // The pointer is tested again in the call below because EXPECT_NE does not stop the
        // function; a kind without a codec then fails the test instead of calling through null.
        const MediumSerialiser serialise = mediumSerialiser(static_cast<int>(medium.tymed));
        EXPECT_NE(serialise, nullptr);
        EXPECT_TRUE(serialise && serialise(nullptr, medium, bytes));
        return bytes;
    }

    static bool serialises(const STGMEDIUM &medium, QByteArray &bytes)
    {
        // The looked-up pointer is called unchecked, so use this only for kinds that have a codec.
        // It leaves the verdict to the caller, which suits the cases that expect false.
        return mediumSerialiser(static_cast<int>(medium.tymed))(nullptr, medium, bytes);
    }

    // A medium rebuilt from bytes, which the caller releases.
    static STGMEDIUM restored(int tymed, const QByteArray &bytes)
    {
        // The medium starts zeroed and must come back with no release object. ReleaseStgMedium
        // then frees the content itself, which is why the callers have to pass the result to it.
        STGMEDIUM medium{};
        const MediumDeserialiser deserialise = mediumDeserialiser(tymed);
        EXPECT_NE(deserialise, nullptr);
        EXPECT_TRUE(deserialise && deserialise(bytes, medium));
        EXPECT_EQ(medium.tymed, static_cast<DWORD>(tymed));
        EXPECT_EQ(medium.pUnkForRelease, nullptr);
        return medium;
    }

    // A failed deserialiser leaves the medium as it was.
    static void expectRefused(int tymed, const QByteArray &bytes)
    {
        STGMEDIUM medium{};
        medium.tymed = TYMED_NULL;
        // The sentinel is only compared, not dereferenced. This medium must therefore not go to
        // ReleaseStgMedium, which would call Release through the address 0x1.
        IUnknown *sentinel = reinterpret_cast<IUnknown *>(0x1);
        medium.pUnkForRelease = sentinel;
        EXPECT_FALSE(mediumDeserialiser(tymed)(bytes, medium));
        EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
        EXPECT_EQ(medium.hGlobal, nullptr);
        EXPECT_EQ(medium.pUnkForRelease, sentinel);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    static QByteArray streamBytes(IStream *stream)
    {
        // Rewinds first, since a restored stream is handed out standing at its end and would
        // otherwise read as empty. The loop stops at a failed or empty read: 10000 bytes take ten
        // full reads of 1000 and one that returns nothing.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        QByteArray bytes;
        char buffer[1000];
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
            bytes.append(buffer, static_cast<int>(read));
        return bytes;
    }

    // A storage record is a four-byte mode followed by the path in UTF-8, so the path starts at
    // offset 4.
    static QString recordPath(const QByteArray &record) { return QString::fromUtf8(record.mid(4)); }

    // Source files, and files that the codecs have to leave alone, are created under this folder.
    testsupport::TemporaryRoot m_root;
};

// ---- The registry ----

TEST(MediumCodecRegistry, EveryStorageKindHasACodecAndNoOtherValueHasOne)
{
    for (const int tymed : kAllTymeds) {
        SCOPED_TRACE(tymed);
        EXPECT_NE(mediumSerialiser(tymed), nullptr);
        EXPECT_NE(mediumDeserialiser(tymed), nullptr);
    }
    // None of these is a single known kind: 0 is TYMED_NULL, 3 joins TYMED_HGLOBAL and TYMED_FILE,
    // 127 is all seven bits together, and 128 is the bit after TYMED_ENHMF.
    for (const int tymed : {0, 3, 127, 128, -1}) {
        SCOPED_TRACE(tymed);
        EXPECT_EQ(mediumSerialiser(tymed), nullptr);
        EXPECT_EQ(mediumDeserialiser(tymed), nullptr);
    }
}

// The two fakes are told apart by address alone; the test that registers them does not call them
// through the registry.
bool fakeSerialiser(IDataObject *, const STGMEDIUM &, QByteArray &bytes)
{
    bytes = "fake";
    return true;
}

bool fakeDeserialiser(const QByteArray &, STGMEDIUM &)
{
    return false;
}

TEST(MediumCodecRegistry, ASecondRegistrationReplacesTheFirst)
{
    // Keeps the real pair so that it can be registered again below. Left in place, the fakes would
    // serve every later test in this process that uses global memory.
    const MediumSerialiser serialiser = mediumSerialiser(TYMED_HGLOBAL);
    const MediumDeserialiser deserialiser = mediumDeserialiser(TYMED_HGLOBAL);
    // The deserialiser comes before the serialiser in the argument list, the reverse of the order
    // in which the two were fetched above.
    registerMediumCodec(TYMED_HGLOBAL, fakeDeserialiser, fakeSerialiser);
    EXPECT_EQ(mediumSerialiser(TYMED_HGLOBAL), &fakeSerialiser);
    EXPECT_EQ(mediumDeserialiser(TYMED_HGLOBAL), &fakeDeserialiser);
    // Replacing the codec of one kind must leave the other kinds with theirs.
    EXPECT_EQ(mediumSerialiser(TYMED_ISTREAM) == &fakeSerialiser, false);
    registerMediumCodec(TYMED_HGLOBAL, deserialiser, serialiser);
    EXPECT_EQ(mediumSerialiser(TYMED_HGLOBAL), serialiser);
}

// ---- TYMED_HGLOBAL ----

TEST_F(MediumCodecTest, GlobalMemoryTravelsByteForByte)
{
    // The sizes cover an empty block, a single byte, a whole 4096-byte page, and 10001 bytes,
    // which end inside a page.
    for (const int size : {0, 1, 4096, 10001}) {
        SCOPED_TRACE(size);
        const QByteArray data = patternedBytes(size);
        STGMEDIUM medium{};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
        // A movable block of size 0 has no memory behind it and GlobalLock returns null for it, so
        // there is nothing to copy into.
        if (size) {
            std::memcpy(GlobalLock(medium.hGlobal), data.constData(), static_cast<size_t>(size));
            GlobalUnlock(medium.hGlobal);
        }
        const QByteArray bytes = serialised(medium);
        EXPECT_EQ(bytes, data);
        ReleaseStgMedium(&medium);

        STGMEDIUM back = restored(TYMED_HGLOBAL, bytes);
        EXPECT_EQ(GlobalSize(back.hGlobal), static_cast<SIZE_T>(size));
        // The source block was allocated without GMEM_DDESHARE, so this flag has to come from the
        // deserialiser.
        EXPECT_TRUE(GlobalFlags(back.hGlobal) & GMEM_DDESHARE);
        EXPECT_EQ(serialised(back), data);
        ReleaseStgMedium(&back);
    }
}

TEST_F(MediumCodecTest, AGlobalHandleThatIsNoBlockIsAFailure)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    QByteArray bytes;
    EXPECT_FALSE(serialises(medium, bytes)); // null
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalFree(medium.hGlobal);
    EXPECT_FALSE(serialises(medium, bytes)); // freed
    // Neither failure may leave partial data behind, so the same array, used for both calls, is
    // still empty.
    EXPECT_TRUE(bytes.isEmpty());
}

// ---- TYMED_FILE ----

TEST_F(MediumCodecTest, AFileTravelsByteForByteAndItsRestoredCopyGoesWithItsMedium)
{
    const QByteArray data = patternedBytes(10000);
    const QString source = m_root.path() + QStringLiteral("/copied.bin");
    {
        // The inner scope closes the file, which flushes its data to disk before the codec opens
        // it by name.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const std::u16string name = source.toStdU16String();
    STGMEDIUM medium{};
    medium.tymed = TYMED_FILE;
    // The name belongs to the local string, and the cast is there because the field is not const.
    // This medium must not be released: ReleaseStgMedium would delete the source file and free
    // memory that the COM allocator did not hand out.
    medium.lpszFileName = const_cast<LPOLESTR>(name.c_str());
    const QByteArray bytes = serialised(medium);
    EXPECT_EQ(bytes, data);

    STGMEDIUM back = restored(TYMED_FILE, bytes);
    ASSERT_NE(back.lpszFileName, nullptr);
    const QString copy = QString::fromUtf16(back.lpszFileName);
    // The restored medium names a new file in the clipboard's temporary folder, so releasing it
    // cannot take the user's own file along, as the last two checks confirm.
    EXPECT_NE(copy, source);
    EXPECT_EQ(QFileInfo(copy).absolutePath().toStdString(),
              QDir(getClipboardTempDir()).absolutePath().toStdString());
    EXPECT_EQ(fileBytes(copy), data);
    EXPECT_EQ(serialised(back), data);
    ReleaseStgMedium(&back); // no release object: the temporary file goes with the medium
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(source));
}

TEST_F(MediumCodecTest, AFileThatCannotBeReadIsAFailure)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_FILE;
    QByteArray bytes;
    // The file name is still null here; the second attempt gives a well-formed path with no file
    // behind it.
    EXPECT_FALSE(serialises(medium, bytes));
    const std::u16string missing = (m_root.path() + QStringLiteral("/missing.bin")).toStdU16String();
    medium.lpszFileName = const_cast<LPOLESTR>(missing.c_str());
    EXPECT_FALSE(serialises(medium, bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

// ---- TYMED_ISTREAM ----

TEST_F(MediumCodecTest, AStreamIsStoredWholeWhereverItsPositionWas)
{
    struct StreamCase
    {
        const char *name;
        int size;
        LONGLONG position;
        int reads; // Read calls of 4096 bytes
    };
    // The read counts show that a short read ends the loop. 10000 bytes arrive as 4096, 4096 and
    // 1808, three reads, while 3 * 4096 bytes need a fourth, empty read to find the end. The
    // starting position must not matter, so 5000 in the third row still yields all the bytes.
    const StreamCase cases[] = {
        {"empty", 0, 0, 1},
        {"whole pages end with an empty read", 3 * 4096, 3 * 4096, 4},
        {"positioned inside", 10000, 5000, 3},
        {"positioned at its start", 4097, 0, 2},
    };
    for (const StreamCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray data = patternedBytes(row.size);
        CountingStream stream(data);
        LARGE_INTEGER move;
        move.QuadPart = row.position;
        stream.Seek(move, STREAM_SEEK_SET, nullptr);
        STGMEDIUM medium{};
        medium.tymed = TYMED_ISTREAM;
        // The stream is a local object with one reference, which the check of refs() below expects
        // to find intact, so this medium is not released.
        medium.pstm = &stream;
        const QByteArray bytes = serialised(medium);
        EXPECT_EQ(bytes, data);
        EXPECT_EQ(stream.reads(), row.reads);
        // The serialiser leaves the source stream after its last byte, wherever it stood before.
        EXPECT_EQ(stream.position(), static_cast<ULONGLONG>(row.size));
        EXPECT_EQ(stream.refs(), 1u); // read, not released

        // The restored stream is handed out after its last byte, so that an OLE
        // reader takes it whole.
        STGMEDIUM back = restored(TYMED_ISTREAM, bytes);
        ASSERT_NE(back.pstm, nullptr);
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        // A seek of zero from the current position moves nothing and reports where the stream
        // stands.
        back.pstm->Seek(zero, STREAM_SEEK_CUR, &position);
        EXPECT_EQ(position.QuadPart, static_cast<ULONGLONG>(row.size));
        EXPECT_EQ(serialised(back), data);
        // Serialising left the stream at its end again; streamBytes rewinds it before comparing.
        EXPECT_EQ(streamBytes(back.pstm), data);
        ReleaseStgMedium(&back);
    }
}

TEST_F(MediumCodecTest, AStreamWhoseReadFailsIsAFailure)
{
    // The three pages of data allow the failure to come on the first read or after earlier pages
    // were taken. In every case the output must stay empty, so a truncated stream cannot pass for
    // a whole one.
    for (const int failFrom : {1, 2, 3}) {
        SCOPED_TRACE(failFrom);
        CountingStream stream(patternedBytes(3 * 4096), failFrom);
        STGMEDIUM medium{};
        medium.tymed = TYMED_ISTREAM;
        medium.pstm = &stream;
        QByteArray bytes;
        EXPECT_FALSE(serialises(medium, bytes));
        EXPECT_TRUE(bytes.isEmpty());
    }
    // With no stream pointer at all the serialiser must answer false instead of reading.
    STGMEDIUM none{};
    none.tymed = TYMED_ISTREAM;
    QByteArray bytes;
    EXPECT_FALSE(serialises(none, bytes));
}

// ---- TYMED_ISTORAGE ----

IStorage *memoryStorage()
{
    ILockBytes *lockBytes = nullptr;
    // Passing TRUE ties the global memory to the byte array, which frees it on its last release.
    // The storage holds its own reference to the array, so the local one can be dropped below, and
    // the caller owns the returned storage.
    CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes);
    IStorage *storage = nullptr;
    StgCreateDocfileOnILockBytes(lockBytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
    lockBytes->Release();
    return storage;
}

void writeStream(IStorage *storage, const char16_t *name, const QByteArray &bytes)
{
    IStream *stream = nullptr;
    // A failed ASSERT returns from this helper only. The calling test carries on and shows the
    // missing stream when it compares the content.
    ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    stream->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), nullptr);
    stream->Release();
}

QByteArray readStream(IStorage *storage, const char16_t *name)
{
    IStream *stream = nullptr;
    // The marker keeps a stream that could not be opened apart from one that is there but empty.
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return QByteArray("<missing>");
    QByteArray bytes;
    char buffer[512];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.append(buffer, static_cast<int>(read));
    stream->Release();
    return bytes;
}

// An arbitrary class id, used to see that a storage's class survives the copy along with its
// streams.
const CLSID kTestClass = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};

// "Contents" and "Sub/Inner" and a class id, in memory.
IStorage *filledMemoryStorage()
{
    IStorage *storage = memoryStorage();
    writeStream(storage, u"Contents", patternedBytes(5000));
    IStorage *sub = nullptr;
    storage->CreateStorage(u"Sub", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub);
    writeStream(sub, u"Inner", QByteArray("inner bytes"));
    // Both the stream and the sub-storage are released before the parent is committed, so nothing
    // below it is still open when it is captured.
    sub->Release();
    storage->SetClass(kTestClass);
    storage->Commit(STGC_DEFAULT);
    return storage;
}

TEST_F(MediumCodecTest, AStorageInMemoryIsCopiedIntoTheStorageFolderAndOpenedFromThere)
{
    IStorage *storage = filledMemoryStorage();
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_NONAME), S_OK);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    const QByteArray record = serialised(medium);
    ASSERT_GT(record.size(), 4);
    // The first four bytes of the record are the source's own open mode, stored in little-endian
    // order.
    EXPECT_EQ(qFromLittleEndian<quint32>(record.constData()), stat.grfMode);
    const QString copy = recordPath(record);
    EXPECT_EQ(QFileInfo(copy).absolutePath().toStdString(),
              QDir(getStorageDir()).absolutePath().toStdString());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QLatin1Char('{')));
    EXPECT_EQ(StgIsStorageFile(reinterpret_cast<const WCHAR *>(copy.utf16())), S_OK);
    // The source is gone before the record is used, so whatever is read below can come only from
    // the copy on disk.
    ReleaseStgMedium(&medium);

    STGMEDIUM back = restored(TYMED_ISTORAGE, record);
    ASSERT_NE(back.pstg, nullptr);
    EXPECT_EQ(readStream(back.pstg, u"Contents"), patternedBytes(5000));
    IStorage *sub = nullptr;
    ASSERT_EQ(back.pstg->OpenStorage(u"Sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub),
              S_OK);
    EXPECT_EQ(readStream(sub, u"Inner"), QByteArray("inner bytes"));
    sub->Release();
    CLSID clsid{};
    ReadClassStg(back.pstg, &clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, kTestClass));
    // Captured again, the restored storage (a file now) is copied byte for byte.
    const QByteArray again = serialised(back);
    // A second capture gets a file of its own; two records sharing one file would lose it together
    // when either was dropped.
    EXPECT_NE(recordPath(again), copy);
    EXPECT_EQ(fileBytes(recordPath(again)), fileBytes(copy));
    ReleaseStgMedium(&back);
    // Releasing a restored storage closes the copy but does not delete it, because the record must
    // stay usable for the next paste.
    EXPECT_TRUE(QFile::exists(copy));
}

TEST_F(MediumCodecTest, AStorageOnAFileIsCopiedAsItIsAndEachCaptureNamesItsOwnCopy)
{
    const QString path = m_root.path() + QStringLiteral("/document.stg");
    const std::u16string name = path.toStdU16String();
    IStorage *created = nullptr;
    ASSERT_EQ(
        StgCreateDocfile(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &created),
        S_OK);
    writeStream(created, u"Contents", QByteArray("on a file"));
    created->Commit(STGC_DEFAULT);
    created->Release();

    IStorage *storage = nullptr;
    ASSERT_EQ(
        StgOpenStorage(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0, &storage),
        S_OK);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    const QByteArray first = serialised(medium);
    const QByteArray second = serialised(medium);
    // The storage has its file open exclusively, so it is released before fileBytes reads that
    // file for the comparison.
    ReleaseStgMedium(&medium);
    // The mode is STGM_SHARE_EXCLUSIVE, 0x10, joined with STGM_READWRITE, 0x02. That makes 0x12,
    // stored with its lowest byte first.
    EXPECT_EQ(first.left(4), QByteArray("\x12\x00\x00\x00", 4));
    EXPECT_NE(first, second);
    EXPECT_EQ(fileBytes(recordPath(first)), fileBytes(path));
    EXPECT_EQ(fileBytes(recordPath(second)), fileBytes(path));

    STGMEDIUM back = restored(TYMED_ISTORAGE, first);
    EXPECT_EQ(readStream(back.pstg, u"Contents"), QByteArray("on a file"));
    ReleaseStgMedium(&back);
}

TEST_F(MediumCodecTest, AStorageThatDeletesItsFileOnReleaseLeavesTheItemsCopyInPlace)
{
    IStorage *temporary = nullptr;
    // A null name makes OLE choose a unique temporary file for the storage, so the test has no
    // path of its own to look after.
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &temporary),
              S_OK);
    writeStream(temporary, u"Contents", QByteArray("temporary"));
    temporary->Commit(STGC_DEFAULT);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = temporary;
    const QByteArray record = serialised(medium);
    ReleaseStgMedium(&medium);
    const QString copy = recordPath(record);
    ASSERT_TRUE(QFile::exists(copy));

    // The second round matters: it would fail if the release in the first had deleted the copy.
    for (int paste = 0; paste < 2; ++paste) {
        STGMEDIUM back = restored(TYMED_ISTORAGE, record);
        EXPECT_EQ(readStream(back.pstg, u"Contents"), QByteArray("temporary"));
        ReleaseStgMedium(&back);
        EXPECT_TRUE(QFile::exists(copy));
    }
}

TEST_F(MediumCodecTest, AStorageRecordOpensOnlyACopyInTheStorageFolder)
{
    // A real compound file outside the storage folder.
    const QString outside = m_root.path() + QStringLiteral("/outside.stg");
    // The file is a valid compound file, so a refusal must come from where it lies and not from
    // what it contains.
    IStorage *created = nullptr;
    ASSERT_EQ(StgCreateDocfile(outside.toStdU16String().c_str(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &created),
              S_OK);
    created->Release();
    const QString storageDir = QDir(getStorageDir()).absolutePath();
    // The same file inside the storage folder is the one that the last check opens. It shows that
    // the mode and the content used in the refused records are acceptable.
    QFile::copy(outside, storageDir + QStringLiteral("/{inside}"));
    const auto recordFor = [](const QString &path) {
        // The explicit length of 4 keeps the zero bytes of the mode, which would otherwise end the
        // literal after its first byte.
        QByteArray record("\x12\x00\x00\x00", 4);
        return record + path.toUtf8();
    };
    struct RecordCase
    {
        const char *name;
        QByteArray record;
    };
    // Three bytes are too few for the mode, and four leave an empty path. The climbing path begins
    // with the storage folder's own path, so comparing prefixes without resolving the dots would
    // let it through.
    const RecordCase refused[] = {
        {"shorter than its mode", QByteArray("\x12\x00\x00", 3)},
        {"no path", QByteArray("\x12\x00\x00\x00", 4)},
        {"an absolute path elsewhere", recordFor(outside)},
        {"climbing out of the storage folder", recordFor(storageDir + QStringLiteral("/../../outside.stg"))},
        {"a bare name", recordFor(QStringLiteral("{inside}"))},
        {"a missing copy", recordFor(storageDir + QStringLiteral("/{missing}"))},
        {"a drive path of another machine", recordFor(QStringLiteral("C:\\Users\\u\\storage\\{inside}"))},
    };
    for (const RecordCase &row : refused) {
        SCOPED_TRACE(row.name);
        expectRefused(TYMED_ISTORAGE, row.record);
    }
    // The path ends at its first zero byte.
    STGMEDIUM back = restored(TYMED_ISTORAGE,
                              recordFor(storageDir + QStringLiteral("/{inside}")) + QByteArray("\0junk", 5));
    EXPECT_NE(back.pstg, nullptr);
    ReleaseStgMedium(&back);
}

TEST_F(MediumCodecTest, ADroppedStorageRecordTakesItsCopyAlongAndNothingElse)
{
    IStorage *storage = filledMemoryStorage();
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTORAGE;
    medium.pstg = storage;
    const QByteArray record = serialised(medium);
    ReleaseStgMedium(&medium);
    const QString copy = recordPath(record);
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(removeStoredCopy(TYMED_ISTORAGE, record));
    EXPECT_FALSE(QFile::exists(copy));
    // Removal can be repeated: a copy that is already gone counts as success.
    EXPECT_TRUE(removeStoredCopy(TYMED_ISTORAGE, record)); // gone already

    const QString outside = m_root.path() + QStringLiteral("/keep.stg");
    testsupport::writeFile(outside, "not the item's");
    // The answer is true although nothing was deleted, so the result alone does not tell whether a
    // file went away. A path outside the storage folder is simply not the item's to remove.
    EXPECT_TRUE(removeStoredCopy(TYMED_ISTORAGE, QByteArray("\x12\x00\x00\x00", 4) + outside.toUtf8()));
    EXPECT_TRUE(QFile::exists(outside));
    // For global memory the bytes are the content itself, so text that happens to be a path must
    // not be treated as one.
    EXPECT_TRUE(removeStoredCopy(TYMED_HGLOBAL, outside.toUtf8()));
    EXPECT_TRUE(QFile::exists(outside));
}

// ---- TYMED_GDI ----

TEST_F(MediumCodecTest, ABitmapTravelsAsAPngWithoutItsAlpha)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    const QRgb pixels[] = {qRgba(255, 0, 0, 128), qRgba(0, 255, 0, 0),     qRgba(0, 0, 255, 255),
                           qRgba(1, 2, 3, 4),     qRgba(200, 100, 50, 25), qRgba(9, 8, 7, 255)};
    // Fills the picture row by row, three pixels to a row: index 4 becomes column 1 of row 1.
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, pixels[i]);
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    medium.hBitmap = QtWin::imageToHBITMAP(image, QtWin::HBitmapAlpha);
    const QByteArray png = serialised(medium);
    ReleaseStgMedium(&medium);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const QImage decoded = QImage::fromData(png, "png");
    ASSERT_EQ(decoded.size(), image.size());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QRgb pixel = decoded.pixel(i % 3, i / 3);
        // The colours must come back unscaled with the alpha forced to opaque, so (255, 0, 0, 128)
        // is expected as (255, 0, 0, 255). The fully transparent green pixel keeps its 255 too.
        EXPECT_EQ(pixel, qRgba(qRed(pixels[i]), qGreen(pixels[i]), qBlue(pixels[i]), 255));
    }

    STGMEDIUM back = restored(TYMED_GDI, png);
    // Six pixels of four bytes make 24 bytes. Each pixel is laid out as blue, green, red and
    // alpha, hence the offsets 0, 2 and 3 in the loop.
    unsigned char bits[3 * 2 * 4] = {};
    ASSERT_EQ(GetBitmapBits(back.hBitmap, sizeof bits, bits), static_cast<LONG>(sizeof bits));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bits[i * 4], qBlue(pixels[i]));
        EXPECT_EQ(bits[i * 4 + 2], qRed(pixels[i]));
        EXPECT_EQ(bits[i * 4 + 3], 0xFF);
    }
    // The alpha is already opaque after the first pass, so a second pass has nothing left to
    // change and must give the same PNG.
    EXPECT_EQ(serialised(back), png);
    ReleaseStgMedium(&back);
}

TEST_F(MediumCodecTest, ABitmapThatCannotBeHadOrDecodedIsAFailure)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    QByteArray bytes;
    EXPECT_FALSE(serialises(medium, bytes));
    // The handle is valid but refers to global memory, so it has to be freed as such below and not
    // with DeleteObject or ReleaseStgMedium.
    medium.hBitmap = reinterpret_cast<HBITMAP>(GlobalAlloc(GMEM_MOVEABLE, 4)); // no bitmap
    EXPECT_FALSE(serialises(medium, bytes));
    GlobalFree(reinterpret_cast<HGLOBAL>(medium.hBitmap));
    // The start of the PNG signature alone is not enough; the data behind it has to decode.
    expectRefused(TYMED_GDI, QByteArray("\x89PNG not really", 15));
    expectRefused(TYMED_GDI, QByteArray());
}

// A stored bitmap is decoded only as a PNG whose header claims no more than
// 128 MiB of 32-bit pixels: a few bytes may claim any size.
TEST_F(MediumCodecTest, ABitmapIsDecodedOnlyFromAPngOfABoundedSize)
{
    // A fuzzer's input: a GIF header claiming a picture of 110 MiB, which Qt's
    // reader used to decode despite the "png" asked for.
    expectRefused(TYMED_GDI, QByteArray::fromBase64("BEdJRjg3YfUJLCwsLCwsLCwsLCwsAAAA6AMAAPQBAAADAAAA//Qz/w=="));
    // A whole 1 x 1 GIF, which Qt's reader decodes: still no PNG.
    const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                       "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00;";
    // The picture contains zero bytes, so its length comes from the array size, less the zero that
    // ends the literal.
    const QByteArray gifBytes(gif, sizeof gif - 1);
    // Without this check a damaged GIF would be refused as well, and the refusal below would say
    // nothing about the format.
    ASSERT_FALSE(QImage::fromData(gifBytes).isNull());
    expectRefused(TYMED_GDI, gifBytes);

    // 6,000 x 6,000 pixels (137 MiB at 32 bits) in a PNG of a few kilobytes.
    QImage large(6000, 6000, QImage::Format_Mono);
    large.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.save(&buffer, "png"));
    // The claim and the data are far apart: at four bytes a pixel the picture needs 144,000,000
    // bytes, above the limit of 134,217,728, while the PNG stays below 1 MiB. The limit must
    // therefore work on the header's dimensions and not on the stored size.
    ASSERT_LT(png.size(), 1 << 20);
    expectRefused(TYMED_GDI, png);
}

// ---- TYMED_MFPICT ----

HGLOBAL metaFilePict(LONG mm, LONG xExt, LONG yExt, HMETAFILE metafile)
{
    // Builds the movable block that a TYMED_MFPICT medium carries. The metafile handle is only
    // stored in it; releasing the medium frees both, while GlobalFree frees just the block.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    auto *picture = static_cast<METAFILEPICT *>(GlobalLock(block));
    picture->mm = mm;
    picture->xExt = xExt;
    picture->yExt = yExt;
    picture->hMF = metafile;
    GlobalUnlock(block);
    return block;
}

TEST_F(MediumCodecTest, AMetafilePictureTravelsAsItsSixteenByteHeaderAndBits)
{
    const QByteArray wmf = testsupport::windowsMetafileBits(7);
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = metaFilePict(
        MM_ANISOTROPIC, 2540, -1270,
        SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), reinterpret_cast<const BYTE *>(wmf.data())));
    const QByteArray record = serialised(medium);
    ReleaseStgMedium(&medium);
    // The header is 16 bytes on every platform, although METAFILEPICT itself grows to 24 where
    // handles take 64 bits.
    ASSERT_EQ(record.size(), 16 + wmf.size());
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData()), MM_ANISOTROPIC);
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 4), 2540);
    // The negative extent shows that the fields are kept as signed values.
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 8), -1270);
    // The last four header bytes are zero instead of a metafile handle, which would mean nothing
    // once the source is released.
    EXPECT_EQ(record.mid(12, 4), QByteArray(4, '\0'));
    EXPECT_EQ(record.mid(16), wmf);

    STGMEDIUM back = restored(TYMED_MFPICT, record);
    METAFILEPICT picture{};
    std::memcpy(&picture, GlobalLock(back.hMetaFilePict), sizeof picture);
    GlobalUnlock(back.hMetaFilePict);
    EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
    EXPECT_EQ(picture.xExt, 2540);
    EXPECT_EQ(picture.yExt, -1270);
    // The restored block holds a new metafile handle, yet the record is the same because no handle
    // value enters it.
    EXPECT_EQ(serialised(back), record);
    ReleaseStgMedium(&back);
}

TEST_F(MediumCodecTest, AMetafilePictureWithoutUsableBitsIsAFailure)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    QByteArray bytes;
    EXPECT_FALSE(serialises(medium, bytes)); // no block
    medium.hMetaFilePict = metaFilePict(MM_TEXT, 1, 1, nullptr);
    EXPECT_FALSE(serialises(medium, bytes)); // no metafile
    // There is no metafile in this block, so freeing the block is all the cleanup it needs.
    GlobalFree(medium.hMetaFilePict);
    // Eight bytes would end after the mapping mode and the first extent, before the metafile
    // handle.
    medium.hMetaFilePict = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_FALSE(serialises(medium, bytes)); // a block too small for the record
    GlobalFree(medium.hMetaFilePict);

    QByteArray header(16, '\0');
    // The mapping mode is a usable one, so the three refusals come from the length or the metafile
    // bits: 16 bytes leave no bits at all, and 15 do not complete the header.
    qToLittleEndian<qint32>(MM_ANISOTROPIC, header.data());
    expectRefused(TYMED_MFPICT, header);          // no metafile bits
    expectRefused(TYMED_MFPICT, header.left(15)); // shorter than the header
    expectRefused(TYMED_MFPICT, header + QByteArray("not a metafile"));
}

// ---- TYMED_ENHMF ----

TEST_F(MediumCodecTest, AnEnhancedMetafileTravelsAsItsBits)
{
    const QByteArray emf = testsupport::enhancedMetafileBits(3);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ENHMF;
    // SetEnhMetaFileBits makes a metafile of its own from the bytes. The medium owns that handle
    // and the release below deletes it.
    medium.hEnhMetaFile =
        SetEnhMetaFileBits(static_cast<UINT>(emf.size()), reinterpret_cast<const BYTE *>(emf.constData()));
    const QByteArray bytes = serialised(medium);
    ReleaseStgMedium(&medium);
    EXPECT_EQ(bytes, emf);
    STGMEDIUM back = restored(TYMED_ENHMF, bytes);
    EXPECT_EQ(serialised(back), emf);
    ReleaseStgMedium(&back);
}

TEST_F(MediumCodecTest, AnEnhancedMetafileWithoutUsableBitsIsAFailure)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_ENHMF;
    QByteArray bytes;
    // The zeroed medium has a null metafile handle, so there are no bits to fetch.
    EXPECT_FALSE(serialises(medium, bytes));
    expectRefused(TYMED_ENHMF, QByteArray());
    expectRefused(TYMED_ENHMF, QByteArray("not an enhanced metafile"));
}

} // namespace
