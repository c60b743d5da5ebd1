/*
 * Pins down how the hoov records and enumerations behave as Thrift types: round trips, the names,
 * types and ids that go on the wire, input from other writers, nesting limits, defaults and
 * printed text. Data moves through in-memory buffers: a record or the Wire helper writes, then a
 * protocol over the bytes reads them back into a record. The write has to come first, and what is
 * left in the buffer shows how far a read got. The sample builders feed the round-trip, depth and
 * copy tests, and the enumeration tests compare the generated name tables directly.
 */
#include <gtest/gtest.h>

#include <hoov_types.h>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/protocol/TDebugProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/TConfiguration.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace hoov = zolq::hoov;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TCompactProtocol;
using apache::thrift::protocol::TDebugProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// Raises two of the twelve flags that stand far apart, so a read that mixed up the flags would not
// compare equal.
hoov::UserAcl aclWithReadAndRemove()
{
    hoov::UserAcl acl;
    acl.bRead = true;
    acl.bRemove = true;
    acl.__set_extraParam({{"role", "owner"}, {"scope", "group"}});
    return acl;
}

// Builds an item whose set values differ from the defaults and strain the encoding: a size of
// 5,000,000,000 does not fit in 32 bits, the name is not ASCII, one category is empty and
// cloudVersion is negative. The id is worked into name and fileId so items in a list can be told
// apart.
hoov::CloudItem sampleItem(const std::string &id)
{
    hoov::CloudItem item;
    item.groupId = "1001";
    item.parentId = "0";
    item.id = id;
    item.size = 5'000'000'000LL;
    item.name = "剪贴板-" + id;
    item.type = "file";
    item.creator = "u1";
    item.modifier = "u2";
    item.ctime = 1'700'000'000;
    item.mtime = 1'700'000'100;
    item.cache = "c";
    item.deleted = true;
    item.fileState = hoov::FileState::UploadOK;
    item.taskId = "t9";
    item.progress = 77;
    item.averageSpeed = 2.5;
    item.userAcl = aclWithReadAndRemove();
    // The __set_ functions assign the value and also raise the field's __isset flag; the plain
    // assignments above leave flags alone.
    item.__set_fileId("f" + id);
    item.__set_category({"doc", "", "zip"});
    item.__set_virtualType(hoov::LaunchKind::ShortcutDesktop);
    item.__set_cloudVersion(-3);
    item.__set_extraParam({{"a", "1"}});
    return item;
}

hoov::GetInfoListResult sampleListResult()
{
    hoov::GetInfoListResult result;
    result.state = hoov::IpcResultCode::FailedOnRpc;
    result.userId = "u1";
    result.itemInfos = {sampleItem("1"), sampleItem("2")};
    result.__set_virtualItemInfos({sampleItem("3")});
    return result;
}

// ---- Write then read through each protocol --------------------------------

template <typename Protocol> class HoovRecordsRoundTrip : public ::testing::Test
{
protected:
    // Writes `in`, reads it into `out`, and checks both byte counts against the buffer.
    template <typename Record> void roundTrip(const Record &in, Record &out)
    {
        auto buffer = std::make_shared<TMemoryBuffer>();
        Protocol protocol(buffer);
        // write and read return the number of bytes they handled, so a record that miscounts or
        // stops short is caught even if the values agree.
        const uint32_t written = in.write(&protocol);
        EXPECT_EQ(written, buffer->available_read());
        const uint32_t read = out.read(&protocol);
        EXPECT_EQ(read, written);
        // Nothing may remain, or the next value in a shared stream would start in the wrong place.
        EXPECT_EQ(buffer->available_read(), 0u);
    }
};

using Protocols = ::testing::Types<TBinaryProtocol, TCompactProtocol>;
// The typed tests below run once per protocol. The two encode integers differently, fixed width in
// binary and variable length in compact, so large and negative values meet both.
TYPED_TEST_SUITE(HoovRecordsRoundTrip, Protocols);

TYPED_TEST(HoovRecordsRoundTrip, NestedListsAndMapsSurvive)
{
    const hoov::GetInfoListResult in = sampleListResult();
    hoov::GetInfoListResult out;
    // The base class depends on the template parameter, so roundTrip is found only through this->.
    this->roundTrip(in, out);
    EXPECT_TRUE(out == in);
    ASSERT_EQ(out.itemInfos.size(), 2u);
    EXPECT_EQ(out.itemInfos[1].userAcl.extraParam.at("scope"), "group");
    EXPECT_EQ(out.itemInfos[0].category, (std::vector<std::string>{"doc", "", "zip"}));
    EXPECT_EQ(out.itemInfos[0].name, "剪贴板-1");
    EXPECT_EQ(out.itemInfos[0].size, 5'000'000'000LL);
    EXPECT_TRUE(out.__isset.virtualItemInfos);
    // A new CloudItem starts with this flag down; the read raised it because the field arrived.
    EXPECT_TRUE(out.itemInfos[0].__isset.fileId);
    EXPECT_TRUE(out.itemInfos[0].__isset.extraParam);
}

// Fields with a declared default get the opposite or another value, such as needSync false, usedV5
// true and depth 3, so a field lost on the way would fall back to its default and break the
// comparison.
TYPED_TEST(HoovRecordsRoundTrip, EveryArgumentRecordSurvives)
{
    hoov::GetInfoListArg list;
    list.userId = "u1";
    list.groupId = "g";
    list.parentId = "p";
    list.filter = hoov::InfoListFilter::OnlyFolder;
    list.depth = 3;
    list.needSync = false;
    list.usedV5 = true;
    list.extraParam = {{"x", "y"}};
    hoov::GetInfoListArg listOut;
    this->roundTrip(list, listOut);
    EXPECT_TRUE(listOut == list);

    hoov::RemoveArg remove;
    remove.userId = "u";
    remove.id = "5";
    remove.fileId = "6";
    remove.removeCompletely = true;
    remove.filePath = "/a|b";
    hoov::RemoveArg removeOut;
    this->roundTrip(remove, removeOut);
    EXPECT_TRUE(removeOut == remove);

    hoov::DownloadCloudFilesExArg download;
    hoov::DownloadFileInfo file;
    file.fileId = "7";
    file.historyId = "0";
    file.downloadPath = "/tmp/x";
    file.isDirPath = false;
    // The second entry is a default record, so the list holds two different elements: isDirPath is
    // false in the first and true in the second.
    download.fileInfo = {file, hoov::DownloadFileInfo()};
    hoov::DownloadCloudFilesExArg downloadOut;
    this->roundTrip(download, downloadOut);
    EXPECT_TRUE(downloadOut == download);

    hoov::HoovIpcArg ipc;
    ipc.method = "getUploadFileState";
    ipc.argMap = {{"taskId", "1"}, {"userId", "u"}};
    hoov::HoovIpcArg ipcOut;
    this->roundTrip(ipc, ipcOut);
    EXPECT_TRUE(ipcOut == ipc);

    hoov::GetWorkspaceStatusArg workspace;
    workspace.statusList = {"active", "frozen"};
    workspace.fields = "name,role_id";
    workspace.extraParam = {{"withPrivate", "true"}};
    hoov::GetWorkspaceStatusArg workspaceOut;
    this->roundTrip(workspace, workspaceOut);
    EXPECT_TRUE(workspaceOut == workspace);

    hoov::GetStorageInfoArg storage;
    storage.userId = "u";
    hoov::GetStorageInfoArg storageOut;
    this->roundTrip(storage, storageOut);
    EXPECT_EQ(storageOut.userId, "u");

    hoov::GetCorpSpecialArg corp;
    corp.companyId = "c1";
    hoov::GetCorpSpecialArg corpOut;
    this->roundTrip(corp, corpOut);
    EXPECT_EQ(corpOut.companyId, "c1");

    hoov::GroupInfo group;
    group.state = hoov::IpcResultCode::FailedOnFileLocking;
    group.id = "g1";
    group.userAcl = aclWithReadAndRemove();
    group.member_count = 12;
    group.companyId = "c1";
    hoov::GroupInfo groupOut;
    this->roundTrip(group, groupOut);
    EXPECT_TRUE(groupOut == group);
}

// An enumeration travels as a 32-bit integer, and the reader casts it back without checking the
// name. FileState names 0 to 19, so 42 has none, yet it has to survive for a peer with newer
// values.
TYPED_TEST(HoovRecordsRoundTrip, UnnamedEnumerationValuesTravelUnchanged)
{
    hoov::CloudItem item = sampleItem("1");
    item.fileState = static_cast<hoov::FileState::type>(42);
    item.virtualType = static_cast<hoov::LaunchKind::type>(-7);
    hoov::CloudItem out;
    this->roundTrip(item, out);
    EXPECT_EQ(static_cast<int>(out.fileState), 42);
    EXPECT_EQ(static_cast<int>(out.virtualType), -7);
    std::ostringstream text;
    text << out;
    // Values without a name print as numbers. The comma in the pattern keeps 42 from matching the
    // start of a longer number.
    EXPECT_NE(text.str().find("fileState=42,"), std::string::npos);
    EXPECT_NE(text.str().find("virtualType=-7,"), std::string::npos);
}

// ---- What goes on the wire ------------------------------------------------

template <typename Record> std::string debugText(const Record &record)
{
    // TDebugProtocol turns the calls a record makes into readable text, including the field names,
    // which the binary form leaves out. It can only write, so it serves here and not in the round
    // trips.
    auto buffer = std::make_shared<TMemoryBuffer>();
    TDebugProtocol protocol(buffer);
    record.write(&protocol);
    return buffer->getBufferAsString();
}

TEST(HoovRecordsWrite, EveryFieldGoesOutWithItsNameTypeAndId)
{
    // A default record shows the defaults and the layout at once. The empty map still has a header
    // with count 0, and isDirPath goes out as true.
    EXPECT_EQ(debugText(hoov::DownloadFileInfo()), "DownloadFileInfo {\n"
                                                   "  01: fileId (string) = \"\",\n"
                                                   "  02: historyId (string) = \"\",\n"
                                                   "  03: downloadPath (string) = \"\",\n"
                                                   "  04: isDirPath (bool) = true,\n"
                                                   "}");
    EXPECT_EQ(debugText(hoov::GetInfoListArg()), "GetInfoListArg {\n"
                                                 "  01: userId (string) = \"\",\n"
                                                 "  02: groupId (string) = \"\",\n"
                                                 "  03: parentId (string) = \"\",\n"
                                                 "  04: filter (i32) = 0,\n"
                                                 "  05: depth (i32) = 1,\n"
                                                 "  06: needSync (bool) = true,\n"
                                                 "  07: usedV5 (bool) = false,\n"
                                                 "  08: extraParam (map) = map<string,string>[0] {\n"
                                                 "  },\n"
                                                 "}");
}

// A flag that is down does not hold a field back: fileId of a new RemoveArg has its __isset flag
// down and is written as field 7 all the same.
TEST(HoovRecordsWrite, EmptyDefaultFieldsAreStillWritten)
{
    const std::string text = debugText(hoov::RemoveArg());
    EXPECT_NE(text.find("07: fileId (string) = \"\""), std::string::npos);
    EXPECT_NE(text.find("09: showErrorBubble (bool) = true"), std::string::npos);
    EXPECT_NE(text.find("10: filePath (string) = \"\""), std::string::npos);
    EXPECT_NE(text.find("11: extraParam (map)"), std::string::npos);
    // DownloadCloudFilesExArg has no field 2.
    const std::string download = debugText(hoov::DownloadCloudFilesExArg());
    EXPECT_EQ(download.find("02:"), std::string::npos);
    EXPECT_NE(download.find("03: extraParam (map)"), std::string::npos);
}

// An entry is the start of a field's line in the debug text. Some stop after the name, others go
// on to the type or the default, such as progress, which has to start at -1.
TEST(HoovRecordsWrite, FieldsOfEachRecordInIdOrder)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"UserAcl",
         debugText(hoov::UserAcl()),
         {"01: bRead (bool)", "02: bNewEmpty", "03: bUpload", "04: bUpdate", "05: bRename", "06: bMove",
          "07: bCopy", "08: bShare", "09: bRemove", "10: bDownload", "11: bHistory", "12: bSecret",
          "13: extraParam (map)"}},
        {"CloudItem",
         debugText(hoov::CloudItem()),
         {"01: groupId (string)",
          "02: parentId",
          "03: id",
          "04: size (i64)",
          "05: name",
          "06: type",
          "07: creator",
          "08: modifier",
          "09: ctime (i64)",
          "10: mtime (i64)",
          "11: cache",
          "12: deleted (bool)",
          "13: fileState (i32) = 0",
          "14: taskId",
          "15: progress (i32) = -1",
          "16: averageSpeed (double)",
          "17: userAcl (struct)",
          "18: fileId",
          "19: tipDescribe",
          "20: category (list)",
          "21: virtualType (i32) = 0",
          "22: autoUpdate (bool) = false",
          "23: cloudVersion (i64) = 0",
          "24: syncFolder (bool) = false",
          "25: linkGroupId",
          "26: originType",
          "27: roamingPath",
          "28: companyId",
          "29: shareCTime (i64) = 0",
          "30: extraParam (map)"}},
        {"GroupInfo",
         debugText(hoov::GroupInfo()),
         {"01: state (i32) = 0", "02: id", "03: ctime (i64)", "04: mtime (i64)", "05: name", "06: creator",
          "07: type", "08: cache", "09: userRole", "10: userAcl (struct)", "11: member_count (i64)",
          "12: autoUpdate (bool) = false", "13: creator_id", "14: creator_avatar", "15: companyId",
          "16: linkFolderId", "17: extraParam (map)"}},
        {"GetInfoListResult",
         debugText(hoov::GetInfoListResult()),
         {"01: state (i32) = 0", "02: userId (string)", "03: itemInfos (list)", "04: virtualItemInfos (list)",
          "05: extraParam (map)"}},
        {"RemoveArg",
         debugText(hoov::RemoveArg()),
         {"01: userId", "02: groupId", "03: id", "04: taskId", "05: parentId", "06: fileType", "07: fileId",
          "08: removeCompletely (bool) = false", "09: showErrorBubble (bool) = true", "10: filePath",
          "11: extraParam"}},
        {"HoovIpcArg", debugText(hoov::HoovIpcArg()), {"01: nameSpace", "02: method", "03: argMap (map)"}},
        {"GetStorageInfoArg", debugText(hoov::GetStorageInfoArg()), {"01: userId", "02: extraParam (map)"}},
        {"GetCorpSpecialArg",
         debugText(hoov::GetCorpSpecialArg()),
         {"01: companyId", "02: extraParam (map)"}},
        {"GetWorkspaceStatusArg",
         debugText(hoov::GetWorkspaceStatusArg()),
         {"01: statusList (list)", "02: fields (string)", "03: extraParam (map)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // rfind from position 0 can match only at the very start, so this is a starts-with test.
        EXPECT_EQ(c.text.rfind(std::string(c.name) + " {", 0), 0u);
        size_t at = 0;
        for (const std::string &field : c.fields) {
            // Searching on from the previous hit enforces the order of the list. Nested records
            // print their own ids in between, and the name tells them apart: in GroupInfo the
            // inner "11: bHistory" does not satisfy "11: member_count".
            const size_t found = c.text.find(field, at);
            ASSERT_NE(found, std::string::npos) << field;
            at = found;
        }
    }
}

// ---- Reading input the record did not write ------------------------------

// Writes a struct of hand-made fields, so tests can send what a peer might.
class Wire
{
public:
    Wire() : m_buffer(std::make_shared<TMemoryBuffer>()), m_protocol(m_buffer) {}

    // The same protocol object writes the fields and is handed to the record to read them, so
    // writing has to be finished first.
    TProtocol *protocol() { return &m_protocol; }
    TMemoryBuffer &buffer() { return *m_buffer; }

    void string(int16_t id, const std::string &value)
    {
        // The type code and the write call have to belong together, because the reader picks its
        // decoding from the code. Capturing by reference is enough: field calls the function
        // before it returns.
        field(id, apache::thrift::protocol::T_STRING, [&] { m_protocol.writeString(value); });
    }
    void i32(int16_t id, int32_t value)
    {
        field(id, apache::thrift::protocol::T_I32, [&] { m_protocol.writeI32(value); });
    }
    void i64(int16_t id, int64_t value)
    {
        field(id, apache::thrift::protocol::T_I64, [&] { m_protocol.writeI64(value); });
    }
    void boolean(int16_t id, bool value)
    {
        field(id, apache::thrift::protocol::T_BOOL, [&] { m_protocol.writeBool(value); });
    }
    void dbl(int16_t id, double value)
    {
        field(id, apache::thrift::protocol::T_DOUBLE, [&] { m_protocol.writeDouble(value); });
    }
    void record(int16_t id, const apache::thrift::TBase &value)
    {
        // The value writes its own start and stop, so a nested record is complete without further
        // calls here.
        field(id, apache::thrift::protocol::T_STRUCT, [&] { value.write(&m_protocol); });
    }
    // Entries come as a vector and not as a map, so a test can send the same key twice and in a
    // chosen order. The count goes out before the entries.
    void map(int16_t id, const std::vector<std::pair<std::string, std::string>> &entries)
    {
        field(id, apache::thrift::protocol::T_MAP, [&] {
            m_protocol.writeMapBegin(apache::thrift::protocol::T_STRING, apache::thrift::protocol::T_STRING,
                                     static_cast<uint32_t>(entries.size()));
            for (const auto &entry : entries) {
                m_protocol.writeString(entry.first);
                m_protocol.writeString(entry.second);
            }
            m_protocol.writeMapEnd();
        });
    }
    // Frames the fields that the body adds. The stop marker tells the reader where the record
    // ends; without it a read would run on past the data.
    void fields(const std::function<void(Wire &)> &body)
    {
        m_protocol.writeStructBegin("");
        body(*this);
        m_protocol.writeFieldStop();
        m_protocol.writeStructEnd();
    }

private:
    // One field: its header, the value `writeValue` writes, its end.
    void field(int16_t id, TType type, const std::function<void()> &writeValue)
    {
        // The name stays empty because the binary protocol sends just type and id.
        m_protocol.writeFieldBegin("", type, id);
        writeValue();
        m_protocol.writeFieldEnd();
    }

    // Declared before the protocol because members are initialised in this order and the protocol
    // is built from the buffer.
    std::shared_ptr<TMemoryBuffer> m_buffer;
    TBinaryProtocol m_protocol;
};

// Runs the read and gives the type of the protocol exception, or -1 if none came, a value that no
// exception type uses. Exceptions of other kinds pass through to the test.
int protocolErrorType(const std::function<void()> &read)
{
    try {
        read();
    } catch (const TProtocolException &e) {
        return e.getType();
    }
    return -1;
}

TEST(HoovRecordsRead, MissingRequiredFieldFailsAfterTheWholeRecordWasConsumed)
{
    Wire wire;
    wire.fields([](Wire &w) {
        for (int16_t id : {1, 2, 3, 5, 6, 7, 8, 11, 14})
            w.string(id, "s" + std::to_string(id));
        // Fields arrive out of id order, 13 after 14, which the reader accepts because it goes by
        // id.
        w.i32(13, 6);
        w.i32(15, 9);
        w.string(18, "file-18");
    });
    // Fields 4, 9, 10, 12, 16 and 17 missing; the exception names the data, not the field.
    hoov::CloudItem item;
    try {
        item.read(wire.protocol());
        FAIL() << "no exception";
    } catch (const TProtocolException &e) {
        EXPECT_EQ(e.getType(), TProtocolException::INVALID_DATA);
        EXPECT_STREQ(e.what(), "TProtocolException: Invalid data");
    }
    // The check for required fields comes after the stop marker, so the stream is left at the end
    // of the record even though the read throws.
    EXPECT_EQ(wire.buffer().available_read(), 0u);
    EXPECT_EQ(item.groupId, "s1");
    // What was read before the exception stays in the record: 6 on the wire became DownloadOK. A
    // caller that catches it holds a partly filled item.
    EXPECT_EQ(item.fileState, hoov::FileState::DownloadOK);
    EXPECT_EQ(item.fileId, "file-18");
    EXPECT_TRUE(item.__isset.fileId);
}

// Fields 1 to 16 are all sent; the missing 17 alone causes the failure.
TEST(HoovRecordsRead, CloudItemWithoutItsUserAclFails)
{
    Wire wire;
    wire.fields([](Wire &w) {
        w.string(1, "g");
        w.string(2, "0");
        w.string(3, "id");
        w.i64(4, 10);
        for (int16_t id : {5, 6, 7, 8})
            w.string(id, "s");
        w.i64(9, 1);
        w.i64(10, 2);
        w.string(11, "");
        w.boolean(12, true);
        w.i32(13, 1);
        w.string(14, "t");
        w.i32(15, 50);
        w.dbl(16, 1.5);
        w.string(18, "f");
    });
    hoov::CloudItem item;
    EXPECT_EQ(protocolErrorType([&] { item.read(wire.protocol()); }), TProtocolException::INVALID_DATA);
    EXPECT_EQ(wire.buffer().available_read(), 0u);
    EXPECT_EQ(item.progress, 50);
    EXPECT_EQ(item.averageSpeed, 1.5);
    EXPECT_EQ(item.fileId, "f");
}

TEST(HoovRecordsRead, UnknownFieldsAreSkipped)
{
    hoov::DownloadFileInfo file;
    file.fileId = "9";
    Wire wire;
    wire.fields([&](Wire &w) {
        hoov::DownloadFileInfo unused;
        w.record(2, unused); // a field 2 the record does not have
        w.record(1, file);   // field 1 as a list would be: here a struct, so skipped too
        w.map(3, {{"k", "v"}});
        w.string(99, "future field");
    });
    hoov::DownloadCloudFilesExArg arg;
    // Field 1 arrived with another wire type, so the required field is missing.
    EXPECT_EQ(protocolErrorType([&] { arg.read(wire.protocol()); }), TProtocolException::INVALID_DATA);
    // Field 3 follows two skipped structs, so reading it shows that each skip consumed exactly its
    // own bytes.
    EXPECT_EQ(arg.extraParam.at("k"), "v");
    EXPECT_TRUE(arg.__isset.extraParam);

    // The same with a proper field 1: fields 1 and 3 are read, 2 and 99 skipped.
    Wire good;
    // Wire has no method for lists, so the list header is written by hand: element type, then a
    // count of 1, then the record itself.
    good.protocol()->writeStructBegin("");
    good.protocol()->writeFieldBegin("", apache::thrift::protocol::T_STRING, 2);
    good.protocol()->writeString("not a field here");
    good.protocol()->writeFieldEnd();
    good.protocol()->writeFieldBegin("", apache::thrift::protocol::T_LIST, 1);
    good.protocol()->writeListBegin(apache::thrift::protocol::T_STRUCT, 1);
    file.write(good.protocol());
    good.protocol()->writeListEnd();
    good.protocol()->writeFieldEnd();
    good.string(99, "future field");
    // Field 3 comes after 99 on the wire; ids need not ascend.
    good.map(3, {{"k", "v2"}});
    good.protocol()->writeFieldStop();
    good.protocol()->writeStructEnd();
    hoov::DownloadCloudFilesExArg read;
    read.read(good.protocol());
    ASSERT_EQ(read.fileInfo.size(), 1u);
    EXPECT_EQ(read.fileInfo[0].fileId, "9");
    EXPECT_EQ(read.extraParam.at("k"), "v2");
    EXPECT_EQ(good.buffer().available_read(), 0u);
}

TEST(HoovRecordsRead, RequiredFieldOfAnotherWireTypeCountsAsMissing)
{
    Wire wire;
    wire.fields([](Wire &w) {
        w.string(1, "ns");
        w.i32(2, 5);
        w.map(3, {});
    });
    hoov::HoovIpcArg arg;
    // The preset value tells a field left alone from one that was cleared.
    arg.method = "kept";
    EXPECT_EQ(protocolErrorType([&] { arg.read(wire.protocol()); }), TProtocolException::INVALID_DATA);
    EXPECT_EQ(arg.nameSpace, "ns");
    EXPECT_EQ(arg.method, "kept");
}

TEST(HoovRecordsRead, DefaultFieldOfAnotherWireTypeKeepsValueAndFlag)
{
    Wire wire;
    wire.fields([](Wire &w) {
        w.string(1, "f");
        w.string(2, "0");
        w.string(3, "/tmp");
        // An integer 1 where a bool belongs. The field is not required, so it is skipped without
        // an exception.
        w.i32(4, 1);
    });
    hoov::DownloadFileInfo file;
    // The default is true, so value and flag are lowered first; a reader that took the 1 for true
    // would change them.
    file.isDirPath = false;
    file.__isset.isDirPath = false;
    file.read(wire.protocol());
    EXPECT_FALSE(file.isDirPath);
    EXPECT_FALSE(file.__isset.isDirPath);
    EXPECT_EQ(file.downloadPath, "/tmp");
}

TEST(HoovRecordsRead, ReadDoesNotResetTheRecordAndChecksRequiredFieldsAfresh)
{
    hoov::GetStorageInfoArg arg;
    Wire first;
    first.fields([](Wire &w) {
        w.string(1, "u1");
        w.map(2, {{"a", "1"}});
    });
    arg.read(first.protocol());
    EXPECT_TRUE(arg.__isset.extraParam);

    // The second input lacks both fields: the required one fails, the map stays.
    Wire second;
    // This record is nothing but a stop marker. What the first read supplied does not count
    // towards the second: received required fields are tracked per call.
    second.fields([](Wire &) {});
    EXPECT_EQ(protocolErrorType([&] { arg.read(second.protocol()); }), TProtocolException::INVALID_DATA);
    EXPECT_EQ(arg.userId, "u1");
    EXPECT_EQ(arg.extraParam.at("a"), "1");
    EXPECT_TRUE(arg.__isset.extraParam);
}

TEST(HoovRecordsRead, RepeatedMapKeyKeepsTheLastValue)
{
    Wire wire;
    wire.fields([](Wire &w) {
        w.string(1, "");
        w.string(2, "m");
        w.map(3, {{"k", "first"}, {"j", "x"}, {"k", "last"}});
    });
    hoov::HoovIpcArg arg;
    // A map field is cleared before its entries are stored, so "old" goes. The entries are then
    // stored one by one and the later "k" replaces the first: three sent, two kept.
    arg.argMap = {{"old", "gone"}};
    arg.read(wire.protocol());
    EXPECT_EQ(arg.argMap, (std::map<std::string, std::string>{{"j", "x"}, {"k", "last"}}));
}

// ---- Nesting limits ---------------------------------------------------------

std::shared_ptr<TMemoryBuffer> limitedBuffer(int recursionLimit)
{
    // Copies: the library declares these constants without defining them.
    const int maxMessageSize = TConfiguration::DEFAULT_MAX_MESSAGE_SIZE;
    const int maxFrameSize = TConfiguration::DEFAULT_MAX_FRAME_SIZE;
    // make_shared takes its arguments by reference, which would need a definition of the
    // constants; the local copies have one. The protocol built on this buffer takes its recursion
    // limit from the buffer's configuration.
    auto config = std::make_shared<TConfiguration>(maxMessageSize, maxFrameSize, recursionLimit);
    return std::make_shared<TMemoryBuffer>(config);
}

// Level 1 is the result, level 2 its CloudItem and level 3 the UserAcl inside it.
TEST(HoovRecordsDepth, ThreeLevelsNeedARecursionLimitOfThree)
{
    hoov::GetInfoListResult result;
    result.itemInfos = {sampleItem("1")};
    {
        // With a limit of 2 the write fails on entering the UserAcl. Nothing is rolled back, so
        // the buffer holds an incomplete record.
        auto buffer = limitedBuffer(2);
        TBinaryProtocol protocol(buffer);
        try {
            result.write(&protocol);
            FAIL() << "no exception";
        } catch (const TProtocolException &e) {
            EXPECT_EQ(e.getType(), TProtocolException::DEPTH_LIMIT);
            EXPECT_STREQ(e.what(), "TProtocolException: Exceeded depth limit");
        }
        // The outer records wrote their fields up to the nested UserAcl.
        EXPECT_GT(buffer->available_read(), 0u);
    }
    {
        auto buffer = limitedBuffer(3);
        TBinaryProtocol protocol(buffer);
        // One protocol writes and then reads, so the levels entered while writing have to be left
        // again before the read starts to count.
        result.write(&protocol);
        hoov::GetInfoListResult out;
        out.read(&protocol);
        EXPECT_TRUE(out == result);
    }
    {
        // Input written without a limit fails to read under a limit of 2.
        auto wide = std::make_shared<TMemoryBuffer>();
        TBinaryProtocol writer(wide);
        result.write(&writer);
        const std::string bytes = wide->getBufferAsString();
        auto buffer = limitedBuffer(2);
        buffer->write(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        TBinaryProtocol reader(buffer);
        hoov::GetInfoListResult out;
        EXPECT_EQ(protocolErrorType([&] { out.read(&reader); }), TProtocolException::DEPTH_LIMIT);
        // The list is sized from its count and filled in place, so the item is there when the
        // exception comes; its id, field 3, was read before userAcl, field 17.
        ASSERT_EQ(out.itemInfos.size(), 1u);
        EXPECT_EQ(out.itemInfos[0].id, "1");
    }
}

// ---- Construction, copies and the text form --------------------------------

TEST(HoovRecordsDefaults, DeclaredDefaultsAndTheirFlags)
{
    const hoov::CloudItem item;
    EXPECT_EQ(item.progress, -1);
    EXPECT_EQ(item.fileState, hoov::FileState::NotDownloaded);
    EXPECT_EQ(item.virtualType, hoov::LaunchKind::Normal);
    // Fields with a declared default start with their flag up, even if the value is zero or false;
    // those without one start with it down. The flag alone thus does not prove that a field was
    // received.
    EXPECT_TRUE(item.__isset.virtualType);
    EXPECT_TRUE(item.__isset.autoUpdate);
    EXPECT_TRUE(item.__isset.cloudVersion);
    EXPECT_TRUE(item.__isset.syncFolder);
    EXPECT_TRUE(item.__isset.shareCTime);
    EXPECT_FALSE(item.__isset.fileId);
    EXPECT_FALSE(item.__isset.category);
    EXPECT_FALSE(item.__isset.extraParam);
    EXPECT_FALSE(item.userAcl.bRead);

    const hoov::GetInfoListArg list;
    EXPECT_EQ(list.depth, 1);
    EXPECT_EQ(list.filter, hoov::InfoListFilter::None);
    EXPECT_TRUE(list.needSync);
    EXPECT_FALSE(list.usedV5);
    EXPECT_TRUE(list.__isset.needSync);
    EXPECT_TRUE(list.__isset.usedV5);
    EXPECT_FALSE(list.__isset.extraParam);

    const hoov::RemoveArg remove;
    EXPECT_TRUE(remove.showErrorBubble);
    EXPECT_FALSE(remove.removeCompletely);
    EXPECT_TRUE(remove.__isset.showErrorBubble);
    EXPECT_FALSE(remove.__isset.fileId);

    const hoov::GroupInfo group;
    EXPECT_EQ(group.state, hoov::IpcResultCode::Succeeded);
    EXPECT_TRUE(group.__isset.autoUpdate);
    EXPECT_FALSE(group.__isset.userAcl);
    EXPECT_TRUE(hoov::DownloadFileInfo().isDirPath);
}

TEST(HoovRecordsDefaults, CopyAndMoveKeepFieldsAndFlags)
{
    hoov::CloudItem item = sampleItem("1");
    // This flag is raised while the field stays empty, so the copies have to carry the flag itself
    // and cannot derive it from the value.
    item.__isset.tipDescribe = true;
    item.__isset.fileId = true;
    const hoov::CloudItem copy(item);
    EXPECT_TRUE(copy == item);
    EXPECT_TRUE(copy.__isset.tipDescribe);
    hoov::CloudItem assigned;
    assigned = item;
    EXPECT_TRUE(assigned.__isset.fileId);
    // The move comes last because it may empty the source, which is not read afterwards.
    hoov::CloudItem moved(std::move(item));
    EXPECT_EQ(moved.name, "剪贴板-1");
    EXPECT_TRUE(moved.__isset.tipDescribe);
    EXPECT_EQ(moved.progress, 77);
}

template <typename Record> std::string printed(const Record &record)
{
    std::ostringstream out;
    record.printTo(out);
    return out.str();
}

TEST(HoovRecordsPrint, TextForms)
{
    // Bools print as 0 or 1 and an empty string leaves nothing after the equals sign.
    EXPECT_EQ(printed(hoov::DownloadFileInfo()),
              "DownloadFileInfo(fileId=, historyId=, downloadPath=, isDirPath=1)");
    hoov::HoovIpcArg ipc;
    ipc.method = "m";
    ipc.argMap = {{"k", "v"}};
    EXPECT_EQ(printed(ipc), "HoovIpcArg(nameSpace=, method=m, argMap={k: v})");
    hoov::GetWorkspaceStatusArg workspace;
    workspace.statusList = {"active", "x"};
    // Entered as b, a and printed as a, b: std::map sorts by key.
    workspace.extraParam = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(printed(workspace),
              "GetWorkspaceStatusArg(statusList=[active, x], fields=, extraParam={a: 1, b: 2})");

    // Records in lists and fields print in full inside the outer one, and a named enumeration
    // value prints as its name. The result is matched in pieces to leave the many other fields
    // open.
    hoov::GetInfoListResult result;
    result.itemInfos = {hoov::CloudItem()};
    std::ostringstream streamed;
    streamed << result;
    EXPECT_EQ(
        streamed.str().rfind("GetInfoListResult(state=Succeeded, userId=, itemInfos=[CloudItem(groupId=", 0),
        0u);
    EXPECT_NE(streamed.str().find("userAcl=UserAcl(bRead=0, bNewEmpty=0"), std::string::npos);
    EXPECT_NE(streamed.str().find("progress=-1, averageSpeed=0, userAcl="), std::string::npos);
    EXPECT_NE(streamed.str().find("virtualItemInfos=[], extraParam={})"), std::string::npos);
}

TEST(HoovRecordsPrint, DoublesUseSeventeenSignificantDigits)
{
    // Seventeen digits are enough to tell any two doubles apart, so 0.1 shows its stored value.
    // 2.5 is exact and stays short, and 1000000 avoids an exponent because its 7 digits are within
    // the precision.
    const std::pair<double, const char *> cases[] = {{2.5, "averageSpeed=2.5,"},
                                                     {0.1, "averageSpeed=0.10000000000000001,"},
                                                     {1e6, "averageSpeed=1000000,"}};
    for (const auto &c : cases) {
        hoov::CloudItem item;
        item.averageSpeed = c.first;
        EXPECT_NE(printed(item).find(c.second), std::string::npos) << c.second;
    }
}

// ---- Enumerations -----------------------------------------------------------

TEST(HoovEnumerations, TextOfAValue)
{
    EXPECT_EQ(hoov::to_string(hoov::FileState::VersionConflict), "VersionConflict");
    // The names end at 19, so 20 is the first value past them and comes back as its number.
    EXPECT_EQ(hoov::to_string(static_cast<hoov::FileState::type>(20)), "20");
    EXPECT_EQ(hoov::to_string(static_cast<hoov::LaunchKind::type>(-1)), "-1");
    EXPECT_EQ(hoov::to_string(hoov::LaunchKind::ShortcutDesktop), "ShortcutDesktop");
    EXPECT_EQ(hoov::to_string(hoov::IpcResultCode::FailedOnHoovInternalError), "FailedOnHoovInternalError");
    EXPECT_EQ(hoov::to_string(hoov::InfoListFilter::OnlyFolder), "OnlyFolder");
    std::ostringstream out;
    out << static_cast<hoov::IpcResultCode::type>(-3);
    EXPECT_EQ(out.str(), "-3");
}

TEST(HoovEnumerations, NameMapsHoldEveryDeclaredValue)
{
    // A table is fixed by its size and both ends. Where the size equals last minus first plus one
    // there are no gaps: SubscribeMode runs from -1 to 2 with 4 names.
    struct Case
    {
        const char *name;
        const std::map<int, const char *> &map;
        size_t count;
        int first;
        const char *firstName;
        int last;
        const char *lastName;
    };
    const Case cases[] = {
        {"SyncProgressState", hoov::_SyncProgressState_VALUES_TO_NAMES, 3, 0, "None", 2, "SyncFinished"},
        {"MigrateChoice", hoov::_MigrateChoice_VALUES_TO_NAMES, 5, 0, "Close", 4, "Other"},
        {"MigrateState", hoov::_MigrateState_VALUES_TO_NAMES, 5, 0, "Unknown", 4, "Migrated"},
        {"CloudSpaceType", hoov::_CloudSpaceType_VALUES_TO_NAMES, 7, 0, "MySpace", 6,
         "RoamingWithAiRightPanel"},
        {"CloudNodeType", hoov::_CloudNodeType_VALUES_TO_NAMES, 3, 0, "CloudNodeMyCloudDoc", 2,
         "CloudNodeShare"},
        {"SubscribeMode", hoov::_SubscribeMode_VALUES_TO_NAMES, 4, -1, "None", 2, "All"},
        {"DropAction", hoov::_DropAction_VALUES_TO_NAMES, 2, 0, "Copy", 1, "Drag"},
        {"ItemFilterKind", hoov::_ItemFilterKind_VALUES_TO_NAMES, 4, 0, "Suspended", 3, "All"},
        {"SyncState", hoov::_SyncState_VALUES_TO_NAMES, 6, 0, "UnSync", 5, "SyncSuspended"},
        {"ViewMode", hoov::_ViewMode_VALUES_TO_NAMES, 2, 0, "List", 1, "Tile"},
        {"CollaborateState", hoov::_CollaborateState_VALUES_TO_NAMES, 2, 0, "Free", 1, "InCollaborate"},
        {"SyncMode", hoov::_SyncMode_VALUES_TO_NAMES, 3, 0, "Normal", 2, "DownloadAll"},
        {"FileOperation", hoov::_FileOperation_VALUES_TO_NAMES, 5, 1, "FileMove", 5, "FileDefault"},
        {"ItemRemoveMode", hoov::_ItemRemoveMode_VALUES_TO_NAMES, 3, 0, "None", 2, "Move"},
        {"FileListKind", hoov::_FileListKind_VALUES_TO_NAMES, 3, 0, "Recent", 2, "StarMark"},
        {"OpenState", hoov::_OpenState_VALUES_TO_NAMES, 4, 0, "UnOpened", 3, "Deleted"},
        {"FileState", hoov::_FileState_VALUES_TO_NAMES, 20, 0, "NotDownloaded", 19, "VersionConflict"},
        {"SupportState", hoov::_SupportState_VALUES_TO_NAMES, 3, 0, "Init", 2, "NotSupport"},
        {"InfoListFilter", hoov::_InfoListFilter_VALUES_TO_NAMES, 3, 0, "None", 2, "OnlyFolder"},
        {"VirtualFolderType", hoov::_VirtualFolderType_VALUES_TO_NAMES, 9, 0, "PersonalRoot", 8,
         "NormalFolder"},
        {"CachePolicy", hoov::_CachePolicy_VALUES_TO_NAMES, 3, 0, "CacheOnly", 2, "CloudOnly"},
        {"LaunchKind", hoov::_LaunchKind_VALUES_TO_NAMES, 2, 0, "Normal", 1, "ShortcutDesktop"},
        {"LinkMemberEdit", hoov::_LinkMemberEdit_VALUES_TO_NAMES, 3, 0, "LinkMemberEdit_Add", 2,
         "LinkMemberEdit_Permission"},
        {"LinkListKind", hoov::_LinkListKind_VALUES_TO_NAMES, 6, 0, "AllLinks", 5, "MyLinkFiles"},
        {"HoovEventType", hoov::_HoovEventType_VALUES_TO_NAMES, 14, 0, "Hello", 13, "SwitchAccountResult"},
        {"MessageEventType", hoov::_MessageEventType_VALUES_TO_NAMES, 4, 0, "Hello", 3, "Cooperate"},
        {"NotifyMsgStatus", hoov::_NotifyMsgStatus_VALUES_TO_NAMES, 2, 0, "NotifyMsgReadStatus", 1,
         "NotifyMsgDeleteStatus"},
        {"NotifyMsgTransfer", hoov::_NotifyMsgTransfer_VALUES_TO_NAMES, 4, 0, "NotifyMsgUpLoad", 3,
         "NotifyMsgReName"},
        {"DiscussionEvent", hoov::_DiscussionEvent_VALUES_TO_NAMES, 2, 0, "Hello", 1, "ShareDiscussion"},
        {"IpcResultCode", hoov::_IpcResultCode_VALUES_TO_NAMES, 10, 0, "Succeeded", 9,
         "FailedOnHoovInternalError"},
        {"FileSourceType", hoov::_FileSourceType_VALUES_TO_NAMES, 5, -1, "UnknownType", 3, "NewFile"},
        {"EntryPoint", hoov::_EntryPoint_VALUES_TO_NAMES, 2, 0, "Homepage", 1, "SidePanel"},
        {"SearchScope", hoov::_SearchScope_VALUES_TO_NAMES, 2, 0, "OnlyName", 1, "FullText"},
        {"ShareFolderError", hoov::_ShareFolderError_VALUES_TO_NAMES, 4, 0, "ShareFolderError_Unknown", 3,
         "ShareFolderError_LockingFile"},
        {"ShareFileFilter", hoov::_ShareFileFilter_VALUES_TO_NAMES, 3, 0, "AllFiles", 2, "SentFiles"},
        {"FileOpenChoice", hoov::_FileOpenChoice_VALUES_TO_NAMES, 3, 0, "OpenFile", 2, "Cancel"},
        {"UploadShareFileStep", hoov::_UploadShareFileStep_VALUES_TO_NAMES, 3, 0,
         "UploadShareFileStep_CheckInfo", 2, "UploadShareFileStep_NewFileShare"},
    };
    // Guards the list of cases itself: a row that is dropped or added shows here.
    EXPECT_EQ(std::size(cases), 37u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.map.size(), c.count);
        // An empty map has no first or last entry to look at, so this check must end the test.
        ASSERT_FALSE(c.map.empty());
        // std::map keeps its keys sorted, so begin and rbegin are the smallest and the largest
        // value.
        EXPECT_EQ(c.map.begin()->first, c.first);
        EXPECT_STREQ(c.map.begin()->second, c.firstName);
        EXPECT_EQ(c.map.rbegin()->first, c.last);
        EXPECT_STREQ(c.map.rbegin()->second, c.lastName);
    }
    // Names of the interior values that the cloud sync and the text forms read.
    EXPECT_STREQ(hoov::_FileState_VALUES_TO_NAMES.at(4), "FolderNotDownloadCompleted");
    EXPECT_STREQ(hoov::_IpcResultCode_VALUES_TO_NAMES.at(2), "FailedOnNotLogined");
    // The spelling is compared letter for letter, so a rename of the enumerator shows here.
    EXPECT_STREQ(hoov::_CachePolicy_VALUES_TO_NAMES.at(1), "CacheProiority");
    EXPECT_STREQ(hoov::_VirtualFolderType_VALUES_TO_NAMES.at(7), "MyCompnayDoc");
    EXPECT_STREQ(hoov::_FileListKind_VALUES_TO_NAMES.at(1), "Favoriate");
    // FileOperation starts at 1; count is used because at would throw for a missing key.
    EXPECT_EQ(hoov::_FileOperation_VALUES_TO_NAMES.count(0), 0u);
}

} // namespace
