// Structured storage: compound files written here are read by an independent
// reader (python3-olefile), copied with CopyTo, and kept in memory over ILockBytes.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <QFile>
#include <QProcess>

#include <cstring>
#include <string>

namespace {

const DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
const DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
const CLSID kClass = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

void writeStream(IStorage *storage, const char16_t *name, const std::string &data)
{
    IStream *stream = nullptr;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, &stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
    stream->Release();
}

std::string readStream(IStorage *storage, const char16_t *name)
{
    IStream *stream = nullptr;
    if (storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream) != S_OK)
        return "<missing>";
    std::string data(4096, '\0');
    ULONG read = 0;
    stream->Read(&data[0], static_cast<ULONG>(data.size()), &read);
    stream->Release();
    data.resize(read);
    return data;
}

// Writes a storage with a stream, a sub-storage with a stream of 5000 bytes (a
// regular-sector stream) and class ids on both.
void fill(IStorage *storage)
{
    writeStream(storage, u"Contents", "top level");
    IStorage *sub = nullptr;
    ASSERT_EQ(storage->CreateStorage(u"Sub", kCreate, 0, 0, &sub), S_OK);
    writeStream(sub, u"Big", std::string(5000, 'b'));
    ASSERT_EQ(sub->SetClass(kClass), S_OK);
    sub->Release();
    ASSERT_EQ(storage->SetClass(kClass), S_OK);
}

QString olefileReport(const QString &path)
{
    const char *script = R"(
import olefile, sys
ole = olefile.OleFileIO(sys.argv[1])
print('root', ole.root.clsid)
for entry in sorted(ole.listdir(streams=True, storages=True)):
    name = '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STREAM:
        print('stream', name, ole.get_size(entry), ole.openstream(entry).read()[:12].decode())
    else:
        print('storage', name, ole.getclsid(entry))
)";
    QProcess process;
    process.start(QStringLiteral(KFABRO_SYSTEM_PYTHON),
                  {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!process.waitForFinished(30000))
        return QStringLiteral("timeout");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

TEST(StorageTest, ACompoundFileWrittenHereIsReadByAnIndependentReader)
{
    testsupport::TemporaryRoot root;
    const std::u16string path = (root.path() + "/doc.stg").toStdU16String();
    IStorage *storage = nullptr;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &storage), S_OK);
    fill(storage);
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    STATSTG stat{};
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), path);
    EXPECT_EQ(stat.grfMode, kCreate);
    EXPECT_TRUE(stat.clsid == kClass);
    CoTaskMemFree(stat.pwcsName);
    storage->Release();

    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    EXPECT_EQ(olefileReport(QString::fromStdU16String(path)),
              QStringLiteral("root 12345678-9ABC-DEF0-0123-456789ABCDEF\n"
                             "stream Contents 9 top level\n"
                             "storage Sub 12345678-9ABC-DEF0-0123-456789ABCDEF\n"
                             "stream Sub/Big 5000 bbbbbbbbbbbb\n"));

    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage),
              S_OK);
    EXPECT_EQ(readStream(storage, u"contents"), "top level"); // names compare without case
    IStream *stream = nullptr;
    EXPECT_EQ(storage->CreateStream(u"New", kCreate, 0, 0, &stream), STG_E_ACCESSDENIED);
    IEnumSTATSTG *elements = nullptr;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, &elements), S_OK);
    std::vector<std::pair<std::u16string, DWORD>> listed;
    STATSTG element;
    while (elements->Next(1, &element, nullptr) == S_OK) {
        listed.emplace_back(element.pwcsName, element.type);
        CoTaskMemFree(element.pwcsName);
    }
    elements->Release();
    storage->Release();
    EXPECT_EQ(listed.size(), 2u);
}

TEST(StorageTest, OpeningChecksNamesModesAndTheFile)
{
    testsupport::TemporaryRoot root;
    const std::u16string missing = (root.path() + "/missing.stg").toStdU16String();
    IStorage *storage = nullptr;
    EXPECT_EQ(StgOpenStorage(missing.c_str(), nullptr, kOpen, nullptr, 0, &storage), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgIsStorageFile(missing.c_str()), STG_E_FILENOTFOUND);
    const QString plain = root.path() + "/plain.txt";
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a compound file");
    }
    EXPECT_EQ(StgIsStorageFile(plain.toStdU16String().c_str()), S_FALSE);
    EXPECT_NE(StgOpenStorage(plain.toStdU16String().c_str(), nullptr, kOpen, nullptr, 0, &storage), S_OK);
    EXPECT_EQ(
        StgCreateDocfile(plain.toStdU16String().c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
        STG_E_FILEALREADYEXISTS);

    const std::u16string path = (root.path() + "/names.stg").toStdU16String();
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &storage), S_OK);
    IStream *stream = nullptr;
    EXPECT_EQ(storage->CreateStream(u"a/b", kCreate, 0, 0, &stream), STG_E_INVALIDNAME);
    EXPECT_EQ(storage->CreateStream(u"0123456789012345678901234567890123", kCreate, 0, 0, &stream),
              STG_E_INVALIDNAME);
    EXPECT_EQ(storage->CreateStream(u"Shared", STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, 0, &stream),
              STG_E_INVALIDFLAG);
    writeStream(storage, u"Once", "1");
    EXPECT_EQ(storage->CreateStream(u"once", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage->OpenStream(u"None", nullptr, kOpen, 0, &stream), STG_E_FILENOTFOUND);
    storage->Release();
}

TEST(StorageTest, TransactedChangesLastOnlyWhenCommitted)
{
    testsupport::TemporaryRoot root;
    const std::u16string path = (root.path() + "/tx.stg").toStdU16String();
    IStorage *storage = nullptr;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &storage), S_OK);
    writeStream(storage, u"Kept", "kept");
    storage->Release(); // direct mode: written on release

    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kOpen | STGM_TRANSACTED, nullptr, 0, &storage), S_OK);
    writeStream(storage, u"Dropped", "x");
    ASSERT_EQ(storage->Revert(), S_OK);
    EXPECT_EQ(readStream(storage, u"Dropped"), "<missing>");
    writeStream(storage, u"Uncommitted", "y");
    storage->Release();

    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kOpen, nullptr, 0, &storage), S_OK);
    EXPECT_EQ(readStream(storage, u"Kept"), "kept");
    EXPECT_EQ(readStream(storage, u"Uncommitted"), "<missing>");
    storage->Release();
}

TEST(StorageTest, CopyToCopiesIntoAStorageInMemoryAndBackToAFile)
{
    ILockBytes *bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage *memory = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kCreate, 0, &memory), S_OK);
    fill(memory);
    ASSERT_EQ(memory->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(StgIsStorageILockBytes(bytes), S_OK);
    STATSTG stat{};
    ASSERT_EQ(memory->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr); // a storage in memory has no file name

    testsupport::TemporaryRoot root;
    const std::u16string path = (root.path() + "/copy.stg").toStdU16String();
    IStorage *file = nullptr;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &file), S_OK);
    ASSERT_EQ(memory->CopyTo(0, nullptr, nullptr, file), S_OK);
    ASSERT_EQ(file->Commit(STGC_DEFAULT), S_OK);
    file->Release();
    memory->Release();

    // The same bytes reopened in memory, and the copy on disk as the reader sees it.
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, nullptr, kOpen, nullptr, 0, &memory), S_OK);
    IStorage *sub = nullptr;
    ASSERT_EQ(memory->OpenStorage(u"Sub", nullptr, kOpen, nullptr, 0, &sub), S_OK);
    EXPECT_EQ(readStream(sub, u"Big"), std::string(4096, 'b')); // readStream reads one page
    sub->Release();
    memory->Release();
    bytes->Release();
    EXPECT_EQ(olefileReport(QString::fromStdU16String(path)),
              QStringLiteral("root 12345678-9ABC-DEF0-0123-456789ABCDEF\n"
                             "stream Contents 9 top level\n"
                             "storage Sub 12345678-9ABC-DEF0-0123-456789ABCDEF\n"
                             "stream Sub/Big 5000 bbbbbbbbbbbb\n"));

    // Exclusions: no streams at the top level.
    IStorage *source = nullptr, *target = nullptr;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kOpen, nullptr, 0, &source), S_OK);
    ASSERT_EQ(StgCreateDocfile(nullptr, kCreate, 0, &target), S_OK);
    const IID excluded[] = {IID_IStream};
    ASSERT_EQ(source->CopyTo(1, excluded, nullptr, target), S_OK);
    EXPECT_EQ(readStream(target, u"Contents"), "<missing>");
    ASSERT_EQ(target->OpenStorage(u"Sub", nullptr, kOpen, nullptr, 0, &sub), S_OK);
    sub->Release();
    source->Release();
    target->Release();
}

} // namespace
