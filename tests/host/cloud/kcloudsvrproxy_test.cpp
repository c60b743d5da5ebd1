/*
 * Tests a client for cloud documents whose calls are asynchronous and whose server is steered
 * through khost::control. A call names a method, an argument with its type name, a receiver and a
 * result slot. A malformed or refused call returns an empty request id, while an accepted one
 * returns an id that comes back with the result in the slot. Recorder keeps these results, and the
 * fixture's answered() waits for the next one and matches its id. Calls therefore go one at a time
 * wherever a result is read, since each result type has a single place in Recorder.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kcloudsvrproxy.h>
#include <kcoreapplication.h>
#include <khoovclient.h>
#include <khoovresults.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>

namespace {

namespace hoov = zolq::hoov;
using khost::control::HoovReply;
using zolq::hoov::GetStorageInfoResult;

// A receiver with one result slot per result type, recording what arrives.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // One delivered result: whether the call itself went through, and the id of the request it
    // answers. The state inside the result is separate and can report a failure although ok is
    // true.
    struct Reply
    {
        bool ok;
        QString requestId;
    };
    // Grows by one for every result that arrives, whatever its type, so its size tells the tests
    // whether something new has come.
    QList<Reply> replies;
    // The members from here on hold the latest result of their type. A new result overwrites the
    // old, and a call without a reply leaves the old one standing.
    hoov::GetGroupInfoListResult groups;
    hoov::GetInfoListResult list;
    hoov::RemoveResult removed;
    hoov::DownloadCloudFilesExResult download;
    KRpcResponse rpc;
    hoov::HoovIpcResult ipc;
    hoov::GetStorageInfoResult storage;
    hoov::GetCorpSpecialResult corp;
    hoov::GetWorkspaceStatusResult workspace;

public slots:
    // The type is spelled zolq::hoov:: and not with the local alias hoov, because moc records
    // parameter types as they are written and the client looks for the slot by that text.
    void onGetGroupInfoListResult(bool ok, const QString &id, const zolq::hoov::GetGroupInfoListResult &r)
    {
        groups = r;
        replies.append({ok, id});
    }
    void onGetInfoListResult(bool ok, const QString &id, const zolq::hoov::GetInfoListResult &r)
    {
        list = r;
        replies.append({ok, id});
    }
    void onRemoveResult(bool ok, const QString &id, const zolq::hoov::RemoveResult &r)
    {
        removed = r;
        replies.append({ok, id});
    }
    void onDownloadCloudFilesExResult(bool ok, const QString &id,
                                      const zolq::hoov::DownloadCloudFilesExResult &r)
    {
        download = r;
        replies.append({ok, id});
    }
    void onKRpcResponse(bool ok, const QString &id, const KRpcResponse &r)
    {
        rpc = r;
        replies.append({ok, id});
    }
    void onHoovIpcResult(bool ok, const QString &id, const zolq::hoov::HoovIpcResult &r)
    {
        ipc = r;
        replies.append({ok, id});
    }
    // Spelled without the namespace: the client registers both names.
    void onGetStorageInfoResult(bool ok, const QString &id, const GetStorageInfoResult &r)
    {
        storage = r;
        replies.append({ok, id});
    }
    void onGetCorpSpecialResult(bool ok, const QString &id, const zolq::hoov::GetCorpSpecialResult &r)
    {
        corp = r;
        replies.append({ok, id});
    }
    void onGetWorkspaceStatusResult(bool ok, const QString &id, const zolq::hoov::GetWorkspaceStatusResult &r)
    {
        workspace = r;
        replies.append({ok, id});
    }
    // Same name as a result slot, other result type.
    void onWrongType(bool, const QString &, const zolq::hoov::RemoveResult &) {}
};

// Sets up a temporary profile, the application with its client, and user u1 with one group, which
// the tests use as the place for folders and files.
class CloudSvrProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reply rules and call records live outside the fixture, so they are cleared first; a rule
        // left by another test would change the answers of this one.
        khost::control::resetHoov();
        m_client = m_application.getCloudSvrProxy();
        // A fatal failure here keeps the test body from running, so the tests can use m_client
        // without checking it.
        ASSERT_NE(m_client, nullptr);
        m_group = khost::control::hoovAddGroup("u1", "special", "mine");
    }

    // Makes a call with m_recorder as the receiver and returns the request id, empty when the call
    // is refused. The type name must fit Arg: the generic argument is just a name and an untyped
    // pointer, and the compiler does not compare the two.
    template <typename Arg>
    QString call(const QString &method, const char *typeName, const Arg &arg, const QString &slot)
    {
        return m_client->asyncCall(method, QGenericArgument(typeName, &arg), &m_recorder, slot);
    }

    // Waits for the next reply and checks that it answers `requestId`.
    bool answered(const QString &requestId)
    {
        // m_replies counts the replies already dealt with. With one dealt with, the wait lasts
        // until the list holds two, and the last of them must carry the id. A reply that nobody
        // waited for would end the next wait at once, so each answered call is followed by one
        // answered(). On a timeout the count stays as it is.
        const int before = m_replies;
        if (!testsupport::waitUntil([&] { return m_recorder.replies.size() > before; }))
            return false;
        ++m_replies;
        return m_recorder.replies.last().requestId == requestId;
    }

    // Wraps an inner method name and its text arguments into the one generic call and waits for
    // the answer. The result is a copy, so a later call cannot change it.
    hoov::HoovIpcResult ipcCall(const std::string &method, const std::map<std::string, std::string> &args)
    {
        hoov::HoovIpcArg arg;
        arg.method = method;
        arg.argMap = args;
        const QString id = call("hoovIpcCall", "HoovIpcArg", arg, "onHoovIpcResult");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return. Without a reply the result of the previous call would be handed back, next to
        // the failure noted here.
        EXPECT_TRUE(answered(id));
        return m_recorder.ipc;
    }

    // Asks for the state of one or more downloads. Several task ids go in as one text joined by
    // "|", so the list passed on always has one element. The answer is a state word, and in the
    // ordinary case a "|" and JSON after it.
    QString batchState(const QString &taskIds)
    {
        const QStringList arg{taskIds};
        const QString id = call("getBatchDownloadCloudFilesState", "QStringList", arg, "onKRpcResponse");
        EXPECT_TRUE(answered(id));
        return m_recorder.rpc.texts.value("jsonConten");
    }

    // Writes a file into the temporary root and returns its path. The QFile closes when the
    // function returns, so the content is complete before an upload reads it.
    QString localFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_root.tempDir() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The order of these members matters. The root comes first, so the temporary profile exists
    // before the application is built and is removed after the application is gone.
    testsupport::TemporaryRoot m_root;
    KCoreApplication m_application;
    KCloudSvrProxy *m_client = nullptr;
    Recorder m_recorder;
    int m_replies = 0;
    QString m_group;
};

// The client is made once and belongs to the application, so no test deletes it. Switching it off
// hides the client without destroying it: the same pointer comes back afterwards.
TEST_F(CloudSvrProxyTest, ApplicationHandsOutOneClientOrNone)
{
    EXPECT_EQ(m_application.getCloudSvrProxy(), m_client);
    EXPECT_EQ(m_client->parent(), &m_application);
    khost::control::setCloudSvrProxyAvailable(false);
    EXPECT_EQ(m_application.getCloudSvrProxy(), nullptr);
    khost::control::setCloudSvrProxyAvailable(true);
    EXPECT_EQ(m_application.getCloudSvrProxy(), m_client);
}

TEST_F(CloudSvrProxyTest, FillsTheSignedInUsersRecordAndNamesItsEventObject)
{
    KHoovUserInfo info;
    // The caller's record must be overwritten even when nobody is signed in, or an old user id
    // would pass for the current user. The same is checked again after signing out.
    info.userId = QStringLiteral("stale");
    m_client->getUserInfo(info);
    EXPECT_TRUE(info.userId.isEmpty());
    khost::control::signIn({"u7", "sid=1", "s7", "Seven"});
    m_client->getUserInfo(info);
    EXPECT_EQ(info.userId, QStringLiteral("u7"));
    EXPECT_EQ(info.nickName, QStringLiteral("Seven"));
    EXPECT_EQ(m_client->hoovEventObject(), m_application.getHoovClient());
    khost::control::signOut();
    m_client->getUserInfo(info);
    EXPECT_TRUE(info.userId.isEmpty());
    khost::control::setHoovClientAvailable(false);
    EXPECT_EQ(m_client->hoovEventObject(), nullptr);
    // Set back because the switch is held outside the fixture.
    khost::control::setHoovClientAvailable(true);
}

TEST_F(CloudSvrProxyTest, TheArgumentsOfTheCallsAreRecorded)
{
    hoov::RemoveArg remove;
    remove.userId = "u1";
    remove.fileId = "77";
    call("remove", "RemoveArg", remove, "onRemoveResult");
    // This call is well-formed but turned away by a rule. Its argument is recorded all the same,
    // which sets it apart from the badly typed call further down.
    khost::control::setHoovReply("getGroupInfoList", HoovReply::Refuse);
    call("getGroupInfoList", "std::string", std::string("u1"), "onGetGroupInfoListResult");
    call("getBatchDownloadCloudFilesState", "QStringList", QStringList{"1", "2"}, "onKRpcResponse");
    // Not well-formed: the argument is of another type.
    call("remove", "GetInfoListArg", hoov::GetInfoListArg(), "onRemoveResult");
    const QStringList arguments = khost::control::hoovCallArguments();
    // Four calls, three records: the last call never had an argument that could be read as the
    // type its method takes. A struct is recorded with its type and field names, a plain string as
    // it is, and a list joined by "|", so 1 and 2 become 1|2.
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_TRUE(arguments.at(0).startsWith(QStringLiteral("RemoveArg(userId=u1,")));
    EXPECT_TRUE(arguments.at(0).contains(QStringLiteral("fileId=77")));
    EXPECT_EQ(arguments.at(1), QStringLiteral("u1"));
    EXPECT_EQ(arguments.at(2), QStringLiteral("1|2"));
    khost::control::resetHoov();
    EXPECT_TRUE(khost::control::hoovCallArguments().isEmpty());
}

TEST_F(CloudSvrProxyTest, ReplyComesLaterWithTheArgumentAsItWasAtTheCall)
{
    std::string userId = "u1";
    const QString id = call("getGroupInfoList", "std::string", userId, "onGetGroupInfoListResult");
    userId = "someone else"; // the argument crossed at the call
    EXPECT_FALSE(id.isEmpty());
    // Nothing arrives inside asyncCall, even when the answer is known at once, so a caller can
    // store the id before its slot runs.
    EXPECT_TRUE(m_recorder.replies.isEmpty());
    ASSERT_TRUE(answered(id));
    EXPECT_TRUE(m_recorder.replies.last().ok);
    ASSERT_EQ(m_recorder.groups.groups.size(), 1u);
    // The group of u1 comes back although the variable names someone else by now, so the client
    // works on its own copy. Callers may let the argument go once the call has returned.
    EXPECT_EQ(m_recorder.groups.groups[0].id, m_group.toStdString());
    EXPECT_EQ(m_recorder.groups.groups[0].type, "special");
    EXPECT_EQ(m_recorder.groups.groups[0].state, hoov::IpcResultCode::Succeeded);
    // Time for a second delivery to show itself; the count of 1 would miss it if it were checked
    // at once.
    testsupport::processEventsFor(20);
    EXPECT_EQ(m_recorder.replies.size(), 1) << "one reply per call";
}

TEST_F(CloudSvrProxyTest, MalformedCallsAreRefused)
{
    const std::string userId = "u1";
    const hoov::GetInfoListArg listArg;
    struct Case
    {
        const char *name;
        // Each case holds its call as a function, because two of them go to asyncCall directly,
        // with an empty argument or a null receiver, and the helper cannot express that.
        std::function<QString()> call;
    };
    const Case cases[] = {
        {"unknown method",
         [&] { return call("getEverything", "std::string", userId, "onGetGroupInfoListResult"); }},
        {"argument of another type",
         [&] { return call("getGroupInfoList", "GetInfoListArg", listArg, "onGetGroupInfoListResult"); }},
        {"no argument",
         [&] {
             return m_client->asyncCall("getGroupInfoList", QGenericArgument(), &m_recorder,
                                        "onGetGroupInfoListResult");
         }},
        {"no such slot", [&] { return call("getGroupInfoList", "std::string", userId, "onNothing"); }},
        {"slot of another result type",
         [&] { return call("getGroupInfoList", "std::string", userId, "onWrongType"); }},
        {"slot name with a signature",
         [&] {
             // A slot with this very signature exists, but the client takes the bare name and
             // works out the signature itself.
             return call("getGroupInfoList", "std::string", userId,
                         "onGetGroupInfoListResult(bool,QString,zolq::hoov::GetGroupInfoListResult)");
         }},
        {"no receiver",
         [&] {
             return m_client->asyncCall("getGroupInfoList", QGenericArgument("std::string", &userId), nullptr,
                                        "onGetGroupInfoListResult");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.call().isEmpty());
    }
    testsupport::processEventsFor(30);
    // A refusal is told by the empty id alone; no reply follows, not even one with ok set to
    // false.
    EXPECT_TRUE(m_recorder.replies.isEmpty());
    // Refused calls are still counted, here all seven, so the list of calls shows attempts and not
    // successes.
    EXPECT_EQ(khost::control::hoovCalls().size(), static_cast<int>(std::size(cases)));
}

TEST_F(CloudSvrProxyTest, FolderListingAndItsFilters)
{
    // Parent "0" is the top level of a group. The tree is the folder Res with inner.zip in it, and
    // a.zip beside the folder.
    const QString folder = khost::control::hoovAddFolder(m_group, "0", "Res");
    const QString file = khost::control::hoovAddFile(m_group, "0", "a.zip", "abc");
    khost::control::hoovAddFile(m_group, folder, "inner.zip", "x");
    // Belongs to u2. Asking for it as u1 must give an error and not an empty listing.
    const QString otherGroup = khost::control::hoovAddGroup("u2", "special", "theirs");

    struct Case
    {
        const char *name;
        std::string userId;
        std::string groupId;
        std::string parentId;
        hoov::InfoListFilter::type filter;
        hoov::IpcResultCode::type state;
        std::vector<std::string> names;
    };
    // Names are compared in order. A listing covers one level, so inner.zip is absent at the top,
    // and the two filters split the top level into its folder and its file without overlap.
    const Case cases[] = {
        {"top level",
         "u1",
         m_group.toStdString(),
         "0",
         hoov::InfoListFilter::None,
         hoov::IpcResultCode::Succeeded,
         {"Res", "a.zip"}},
        {"files only",
         "u1",
         m_group.toStdString(),
         "0",
         hoov::InfoListFilter::OnlyFile,
         hoov::IpcResultCode::Succeeded,
         {"a.zip"}},
        {"folders only",
         "u1",
         m_group.toStdString(),
         "0",
         hoov::InfoListFilter::OnlyFolder,
         hoov::IpcResultCode::Succeeded,
         {"Res"}},
        {"inside a folder",
         "u1",
         m_group.toStdString(),
         folder.toStdString(),
         hoov::InfoListFilter::None,
         hoov::IpcResultCode::Succeeded,
         {"inner.zip"}},
        {"another user's group",
         "u1",
         otherGroup.toStdString(),
         "0",
         hoov::InfoListFilter::None,
         hoov::IpcResultCode::FailedOnInvalidParameters,
         {}},
        {"unknown parent",
         "u1",
         m_group.toStdString(),
         "12345",
         hoov::InfoListFilter::None,
         hoov::IpcResultCode::FailedOnInvalidParameters,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hoov::GetInfoListArg arg;
        arg.userId = c.userId;
        arg.groupId = c.groupId;
        arg.parentId = c.parentId;
        arg.filter = c.filter;
        ASSERT_TRUE(answered(call("getInfoList", "GetInfoListArg", arg, "onGetInfoListResult")));
        EXPECT_EQ(m_recorder.list.state, c.state);
        std::vector<std::string> names;
        for (const hoov::CloudItem &item : m_recorder.list.itemInfos)
            names.push_back(item.name);
        EXPECT_EQ(names, c.names);
    }

    hoov::GetInfoListArg arg;
    arg.userId = "u1";
    arg.groupId = m_group.toStdString();
    arg.parentId = "0";
    // Listed again because the last case above failed and left no entries in the recorder. The
    // filter stays at its default, which lets both kinds through, so the file is at index 1, after
    // the folder.
    ASSERT_TRUE(answered(call("getInfoList", "GetInfoListArg", arg, "onGetInfoListResult")));
    const hoov::CloudItem &item = m_recorder.list.itemInfos.at(1);
    EXPECT_EQ(item.id, file.toStdString());
    EXPECT_EQ(item.type, "file");
    EXPECT_EQ(item.size, 3);
    EXPECT_EQ(item.parentId, "0");
    // An entry has two ids: id names its place in the group, while fileId leads to the stored
    // content. Removing accepts either, whereas downloads and content lookups take the fileId.
    EXPECT_EQ(item.fileId, khost::control::hoovFileId(m_group, file).toStdString());
    EXPECT_EQ(m_recorder.list.itemInfos.at(0).type, "folder");
}

TEST_F(CloudSvrProxyTest, RemoveByIdOrFileIdAndAFolderWithItsContent)
{
    const QString folder = khost::control::hoovAddFolder(m_group, "0", "Res");
    const QString inner = khost::control::hoovAddFile(m_group, folder, "inner.zip", "x");
    const QString innerFileId = khost::control::hoovFileId(m_group, inner);
    const QString file = khost::control::hoovAddFile(m_group, "0", "a.zip", "abc");
    const QString fileId = khost::control::hoovFileId(m_group, file);

    hoov::RemoveArg byFileId;
    byFileId.userId = "u1";
    byFileId.groupId = m_group.toStdString();
    byFileId.fileId = fileId.toStdString();
    ASSERT_TRUE(answered(call("remove", "RemoveArg", byFileId, "onRemoveResult")));
    EXPECT_EQ(m_recorder.removed.state, hoov::IpcResultCode::Succeeded);
    EXPECT_EQ(m_recorder.removed.status, "ok");
    EXPECT_TRUE(khost::control::hoovFileContent(fileId).isNull());

    hoov::RemoveArg byId = byFileId;
    // The copy still carries the fileId of the file just removed. It is cleared so that the
    // folder's id alone decides what goes.
    byId.fileId.clear();
    byId.id = folder.toStdString();
    ASSERT_TRUE(answered(call("remove", "RemoveArg", byId, "onRemoveResult")));
    EXPECT_EQ(m_recorder.removed.status, "ok");
    // Path parts are joined by "|" in these lookups. Both the entry and its content must be gone,
    // so removing a folder reaches down to the stored files inside it.
    EXPECT_TRUE(khost::control::hoovFindEntry(m_group, "Res|inner.zip", "file").isEmpty());
    EXPECT_TRUE(khost::control::hoovFileContent(innerFileId).isNull());

    // The same request again finds nothing and fails, so removing is not idempotent: a caller that
    // repeats it has to expect "not found".
    ASSERT_TRUE(answered(call("remove", "RemoveArg", byId, "onRemoveResult")));
    EXPECT_EQ(m_recorder.removed.state, hoov::IpcResultCode::FailedOnInvalidParameters);
    EXPECT_EQ(m_recorder.removed.status, "not found");
}

TEST_F(CloudSvrProxyTest, BatchDownloadWritesTheFilesAndReportsTheirStates)
{
    // Transfers advance when their state is asked for and not with time. With two steps the first
    // query reports downloading and the second finished, so the test needs no waiting.
    khost::control::setHoovTransferSteps(2);
    const QString fileId =
        khost::control::hoovFileId(m_group, khost::control::hoovAddFile(m_group, "0", "a.zip", "abc"));
    const QString dir = m_root.tempDir() + "/in";
    const QString exact = m_root.tempDir() + "/elsewhere/b.bin";
    hoov::DownloadCloudFilesExArg arg;
    // Two ways to name the target. The first path is a folder and the file keeps its cloud name,
    // giving in/a.zip. The second has isDirPath off and is the full file name, b.bin. The test
    // creates neither folder, so the download has to.
    hoov::DownloadFileInfo intoFolder;
    intoFolder.fileId = fileId.toStdString();
    intoFolder.historyId = "0";
    intoFolder.downloadPath = dir.toStdString();
    hoov::DownloadFileInfo toPath = intoFolder;
    toPath.downloadPath = exact.toStdString();
    toPath.isDirPath = false;
    arg.fileInfo = {intoFolder, toPath};
    ASSERT_TRUE(answered(
        call("downloadCloudFilesEx", "DownloadCloudFilesExArg", arg, "onDownloadCloudFilesExResult")));
    ASSERT_EQ(m_recorder.download.taskIds.size(), 2u);
    const QString taskIds = QString::fromStdString(m_recorder.download.taskIds[0]) + "|" +
                            QString::fromStdString(m_recorder.download.taskIds[1]);

    const QString running = batchState(taskIds);
    EXPECT_TRUE(running.startsWith("downloading|")) << running.toStdString();
    // While the state is downloading the target must not exist yet, so whoever sees the file can
    // take it as complete.
    EXPECT_FALSE(QFile::exists(dir + "/a.zip"));
    const QString finished = batchState(taskIds);
    ASSERT_TRUE(finished.startsWith("finished|")) << finished.toStdString();
    // "finished|" has 9 characters, so mid(9) is the JSON that follows it.
    const QJsonObject state = QJsonDocument::fromJson(finished.mid(9).toUtf8()).object();
    ASSERT_EQ(state.value("success").toArray().size(), 2);
    const QJsonObject first = state.value("success").toArray().at(0).toObject();
    // Read as numbers through QVariant, because the ids are long integers here but texts in the
    // rest of the interface.
    EXPECT_EQ(first.value("fileid").toVariant().toLongLong(), fileId.toLongLong());
    EXPECT_EQ(first.value("from").toObject().value("groupid").toVariant().toLongLong(), m_group.toLongLong());
    EXPECT_EQ(first.value("size").toInt(), 3);
    EXPECT_EQ(first.value("percent").toInt(), 100);
    // For a finished file msg holds the local path it was written to, including the name added to
    // the folder.
    EXPECT_EQ(first.value("msg").toString(), dir + "/a.zip");
    QFile written(exact);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("abc"));
    EXPECT_TRUE(QFile::exists(dir + "/a.zip"));

    // A task id that was never given out has a state of its own and is not reported as a failed
    // call.
    EXPECT_TRUE(batchState("424242").startsWith("nottask|"));
    hoov::DownloadCloudFilesExArg empty;
    ASSERT_TRUE(answered(
        call("downloadCloudFilesEx", "DownloadCloudFilesExArg", empty, "onDownloadCloudFilesExResult")));
    EXPECT_EQ(m_recorder.download.state, hoov::IpcResultCode::FailedOnInvalidParameters);
}

TEST_F(CloudSvrProxyTest, UploadThroughTheGenericCall)
{
    const QString path = localFile("item.zip", "payload");
    // All arguments of the generic call are texts, flags included. No group is given: the upload
    // goes to the group of the user, and neither Res nor clip exists before it.
    const hoov::HoovIpcResult started = ipcCall("uploadFileToCloud", {{"cloudDir", "Res|clip"},
                                                                      {"filePath", path.toStdString()},
                                                                      {"fileName", "item.zip"},
                                                                      {"userId", "u1"},
                                                                      {"hideRecord", "true"}});
    ASSERT_EQ(started.state, hoov::IpcResultCode::Succeeded);
    // The result is the task id that the queries below need; an empty one would make them fail for
    // another reason.
    ASSERT_FALSE(started.result.empty());
    const std::map<std::string, std::string> query{{"taskId", started.result}, {"userId", "u1"}};
    // The same query twice: the first finds the upload running, status 0, and moves it on, the
    // second finds it done, status 1. Swapping or dropping one of these lines changes what the
    // next sees.
    EXPECT_EQ(ipcCall("getTaskState", query).resultMap.at("status"), "0");
    EXPECT_EQ(ipcCall("getTaskState", query).resultMap.at("status"), "1");
    const hoov::HoovIpcResult state = ipcCall("getUploadFileState", query);
    EXPECT_EQ(state.resultMap.at("progress"), "100");
    EXPECT_EQ(state.resultMap.at("uploadCode"), "0");
    EXPECT_EQ(state.resultMap.at("groupId"), m_group.toStdString());
    // "payload" has 7 bytes; like every value in this map the size is text.
    EXPECT_EQ(state.resultMap.at("size"), "7");
    const QString entry = khost::control::hoovFindEntry(m_group, "Res|clip|item.zip", "file");
    ASSERT_FALSE(entry.isEmpty());
    EXPECT_EQ(state.resultMap.at("fileId"), khost::control::hoovFileId(m_group, entry).toStdString());
    // Follows the upload to its end: path to entry, entry to fileId, fileId to content. The
    // reported fileId must be that of the entry found by path.
    EXPECT_EQ(khost::control::hoovFileContent(khost::control::hoovFileId(m_group, entry)),
              QByteArray("payload"));

    // Refused uploads and queries.
    EXPECT_EQ(
        ipcCall("uploadFileToCloud", {{"cloudDir", "Res"}, {"filePath", "/no/such/file"}, {"userId", "u1"}})
            .state,
        hoov::IpcResultCode::FailedOnInvalidParameters);
    // The file exists this time, but u9 has no group to put it in.
    EXPECT_EQ(ipcCall("uploadFileToCloud",
                      {{"cloudDir", "Res"}, {"filePath", path.toStdString()}, {"userId", "u9"}})
                  .state,
              hoov::IpcResultCode::FailedOnInvalidParameters);
    // The task is real but was started by u1, so another user's query is answered as if the
    // parameters were wrong.
    EXPECT_EQ(ipcCall("getTaskState", {{"taskId", started.result}, {"userId", "u2"}}).state,
              hoov::IpcResultCode::FailedOnInvalidParameters);
    // An unknown inner method is found out later than an unknown outer one. The call is accepted
    // and answered with a state, whereas the outer one gets an empty id.
    EXPECT_EQ(ipcCall("shareEverything", {}).state, hoov::IpcResultCode::FailedOnMethodNoFound);
    // Generic calls are listed with the inner method after a colon. The same form names them in
    // reply rules.
    EXPECT_EQ(khost::control::hoovCalls().first(), QStringLiteral("hoovIpcCall:uploadFileToCloud"));
}

TEST_F(CloudSvrProxyTest, StorageCompanyAndWorkspaceAnswers)
{
    khost::control::hoovAddFile(m_group, "0", "a.zip", "abcd");
    khost::control::hoovSetTotalSize("u1", 100);
    hoov::GetStorageInfoArg storage;
    storage.userId = "u1";
    ASSERT_TRUE(answered(call("getStorageInfo", "GetStorageInfoArg", storage, "onGetStorageInfoResult")));
    // The used size is the sum of the stored content, here the 4 bytes of "abcd"; the total is
    // what was set for the user.
    EXPECT_EQ(m_recorder.storage.usedSize, 4);
    EXPECT_EQ(m_recorder.storage.totalSize, 100);
    KZOLQCloudSafeSettings settings;
    // The answer also leaves both sizes in the settings below the user's id, where they can be
    // read without another call.
    EXPECT_EQ(settings.value("UserCenter/u1/usedsize").toULongLong(), 4u);
    EXPECT_EQ(settings.value("UserCenter/u1/totalsize").toULongLong(), 100u);

    const QString corp = khost::control::hoovAddGroup("u5", "corpspecial", "Company", "c1");
    // A second company with a group of the same type, so that the single result below proves the
    // filter by company and not just by type.
    khost::control::hoovAddGroup("u6", "corpspecial", "Other company", "c2");
    hoov::GetCorpSpecialArg company;
    company.companyId = "c1";
    ASSERT_TRUE(answered(call("getCorpSpecial", "GetCorpSpecialArg", company, "onGetCorpSpecialResult")));
    ASSERT_EQ(m_recorder.corp.groups.size(), 1u);
    EXPECT_EQ(m_recorder.corp.groups[0].id, corp.toStdString());

    khost::control::hoovSetWorkspaces(
        "c1",
        {QVariantMap{{"id", "0"}, {"status", "active"}, {"extraParam", QVariantMap{{"viewStatus", "[]"}}}},
         QVariantMap{{"id", "8"}, {"status", "active"}}, QVariantMap{{"id", "9"}, {"status", "frozen"}}});
    hoov::GetWorkspaceStatusArg workspace;
    // Of the three workspaces 0 and 8 are active and 9 is frozen. Asking for active with
    // withPrivate gives 0 and 8; without it 0 drops out as well and 8 is left.
    workspace.statusList = {"active"};
    workspace.extraParam = {{"withPrivate", "true"}};
    ASSERT_TRUE(answered(
        call("getWorkspaceStatus", "GetWorkspaceStatusArg", workspace, "onGetWorkspaceStatusResult")));
    EXPECT_EQ(m_recorder.workspace.companyId, "c1");
    ASSERT_EQ(m_recorder.workspace.workspaces.size(), 2u);
    EXPECT_EQ(m_recorder.workspace.workspaces[0].extraParam.at("viewStatus"), "[]");
    // The flag counts by being in the map, so it is removed and the rest of the argument is used
    // again as it was.
    workspace.extraParam.clear();
    ASSERT_TRUE(answered(
        call("getWorkspaceStatus", "GetWorkspaceStatusArg", workspace, "onGetWorkspaceStatusResult")));
    ASSERT_EQ(m_recorder.workspace.workspaces.size(), 1u);
    EXPECT_EQ(m_recorder.workspace.workspaces[0].id, "8");
}

TEST_F(CloudSvrProxyTest, RulesSteerTheReplies)
{
    const QString file = khost::control::hoovAddFile(m_group, "0", "a.zip", "abc");
    hoov::RemoveArg remove;
    remove.userId = "u1";
    remove.groupId = m_group.toStdString();
    remove.id = file.toStdString();

    khost::control::setHoovReply("remove", HoovReply::Fail);
    ASSERT_TRUE(answered(call("remove", "RemoveArg", remove, "onRemoveResult")));
    EXPECT_FALSE(m_recorder.replies.last().ok);
    // With the Fail rule a reply does arrive, with ok false and an IPC state. The method itself
    // did not run, which the entry still in place shows.
    EXPECT_EQ(m_recorder.removed.state, hoov::IpcResultCode::FailedOnIpc);
    EXPECT_FALSE(khost::control::hoovFindEntry(m_group, "a.zip", "file").isEmpty())
        << "a failed call changes nothing";

    khost::control::setHoovReply("remove", HoovReply::Refuse);
    EXPECT_TRUE(call("remove", "RemoveArg", remove, "onRemoveResult").isEmpty());

    // Never stands for a call that was carried out while its answer was lost. The id is valid and
    // the file is gone, so a caller cannot take silence as a sign that nothing happened.
    khost::control::setHoovReply("remove", HoovReply::Never);
    const QString never = call("remove", "RemoveArg", remove, "onRemoveResult");
    EXPECT_FALSE(never.isEmpty());
    EXPECT_EQ(khost::control::hoovLastRequestId(), never);
    testsupport::processEventsFor(50);
    // The one reply is that of the Fail rule; neither the refused nor the unanswered call added
    // any.
    EXPECT_EQ(m_recorder.replies.size(), 1);
    EXPECT_TRUE(khost::control::hoovFindEntry(m_group, "a.zip", "file").isEmpty())
        << "the unanswered call ran";

    khost::control::resetHoov();
    // An empty method name makes the rule hold for every method. The reset before it removes the
    // Never rule, under which a reply to remove would still be missing.
    khost::control::setHoovResultState(QString(), hoov::IpcResultCode::FailedOnAccountChanged);
    hoov::GetStorageInfoArg storage;
    storage.userId = "u1";
    ASSERT_TRUE(answered(call("getStorageInfo", "GetStorageInfoArg", storage, "onGetStorageInfoResult")));
    // The call went through, so ok is true, and the failure is in the state. A receiver has to
    // look at both.
    EXPECT_TRUE(m_recorder.replies.last().ok);
    EXPECT_EQ(m_recorder.storage.state, hoov::IpcResultCode::FailedOnAccountChanged);
    // This response type has no state field in use here; the failure comes as the name of the
    // state in place of the usual state word and JSON.
    EXPECT_EQ(batchState("1"), QStringLiteral("FailedOnAccountChanged"));

    // The inner method's rule wins over the method's, which wins over every method's.
    khost::control::resetHoov();
    khost::control::setHoovReply(QString(), HoovReply::Refuse);
    khost::control::setHoovReply("hoovIpcCall", HoovReply::Fail);
    khost::control::setHoovReply("hoovIpcCall:getTaskState", HoovReply::Answer);
    // Three outcomes from three rules. getTaskState has its own rule and really runs, failing just
    // because task 1 does not exist. getUploadFileState has none and falls back to hoovIpcCall,
    // which fails. getStorageInfo has neither and falls to the general rule, which refuses it.
    EXPECT_EQ(ipcCall("getTaskState", {{"taskId", "1"}}).state,
              hoov::IpcResultCode::FailedOnInvalidParameters);
    EXPECT_TRUE(m_recorder.replies.last().ok);
    EXPECT_EQ(ipcCall("getUploadFileState", {{"taskId", "1"}}).state, hoov::IpcResultCode::FailedOnIpc);
    EXPECT_TRUE(call("getStorageInfo", "GetStorageInfoArg", storage, "onGetStorageInfoResult").isEmpty());
}

TEST_F(CloudSvrProxyTest, LateReplyArrivesAfterItsDelay)
{
    khost::control::setHoovReplyDelay("getGroupInfoList", 400);
    const std::string userId = "u1";
    const QString id = call("getGroupInfoList", "std::string", userId, "onGetGroupInfoListResult");
    testsupport::processEventsFor(50);
    // 50 ms are well short of the 400 ms delay, so an early reply would be caught here. The wait
    // that follows must last longer than the rest of the delay.
    EXPECT_TRUE(m_recorder.replies.isEmpty());
    EXPECT_TRUE(answered(id));
}

TEST_F(CloudSvrProxyTest, NoReplyReachesADestroyedReceiver)
{
    khost::control::setHoovReplyDelay(QString(), 20);
    // Held by pointer so that it can be destroyed between the call and its reply. No events run in
    // between, so the reply cannot have been delivered before the reset.
    auto gone = std::make_unique<Recorder>();
    const std::string userId = "u1";
    EXPECT_FALSE(m_client
                     ->asyncCall("getGroupInfoList", QGenericArgument("std::string", &userId), gone.get(),
                                 "onGetGroupInfoListResult")
                     .isEmpty());
    gone.reset();
    // A later call to a live receiver is answered after the first one was due.
    const QString id = call("getGroupInfoList", "std::string", userId, "onGetGroupInfoListResult");
    EXPECT_TRUE(answered(id));
}

TEST_F(CloudSvrProxyTest, DocumentsLiveUnderTheHostProfile)
{
    khost::control::hoovAddFile(m_group, "0", "a.zip", "abc");
    // The store is written as part of adding the file, with no event loop in between, so it can be
    // checked at once.
    EXPECT_TRUE(QFileInfo::exists(m_root.profileDir() + "/data/hoov/store.json"));
    EXPECT_EQ(QDir(m_root.profileDir() + "/data/hoov/files").entryList(QDir::Files).size(), 1);
    // A second file of the same name in the folder replaces the first.
    khost::control::hoovAddFile(m_group, "0", "a.zip", "longer");
    // Replacing must take the old content file away as well, so the count stays at 1 and does not
    // grow to 2.
    EXPECT_EQ(QDir(m_root.profileDir() + "/data/hoov/files").entryList(QDir::Files).size(), 1);
    // The entry is looked up by name again and not by an id from the first add, so the check does
    // not depend on whether the id survives the replacement.
    EXPECT_EQ(khost::control::hoovFileContent(khost::control::hoovFileId(
                  m_group, khost::control::hoovFindEntry(m_group, "a.zip", "file"))),
              QByteArray("longer"));
    // An unknown group or parent gives an empty id and no entry, so an id that is not empty means
    // the entry was made.
    EXPECT_TRUE(khost::control::hoovAddFolder("999", "0", "x").isEmpty());
    EXPECT_TRUE(khost::control::hoovAddFile(m_group, "999", "x", "y").isEmpty());
}

} // namespace

#include "kcloudsvrproxy_test.moc"
