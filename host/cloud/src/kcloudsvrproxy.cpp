/*
 * Answers the cloud-documents calls from a local store and sends each result back through the
 * receiver's event loop. asyncCall looks up the receiver's slot and picks a handler; runCall
 * copies the argument, records the call, applies the test rules, runs the handler at once and
 * encodes the result, which deliver decodes again for the slot. Documents are read from HoovStore,
 * while transfers live in memory and move on only when their state is queried. Rules, records and
 * transfers share one ClientState per process. Its mutex is not recursive, so no function here may
 * call another that locks it while holding the lock.
 */
#include <kcloudsvrproxy.h>

#include "khoovstore.h"

#include <kcoreapplication.h>
#include <khoovclient.h>
#include <khoovresults.h>
#include <khost/control/cloud.h>
#include <ksettings.h>

#include <hoovwire.h>
#include <thrift/TToString.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

namespace hoov = zolq::hoov;
using khost::HoovStore;
using khost::HoovStoreData;
using khost::control::HoovReply;

namespace {

// ---- Crossing the client's boundary -------------------------------------

template <typename T, typename Enable = void> struct Codec;

// Chosen for the types derived from Thrift's TBase. Another argument or result type needs its own
// specialization, since the general template is only declared and its use does not compile.
template <typename T> struct Codec<T, std::enable_if_t<std::is_base_of<apache::thrift::TBase, T>::value>>
{
    static QByteArray encode(const T &record) { return QByteArray::fromStdString(hoov::writeRecord(record)); }
    // Bounded: bytes from the other side of the call never make it allocate
    // more than they could hold; a refused read fails the call.
    static bool decode(const QByteArray &bytes, T &record) { return hoov::readRecord(bytes.toStdString(), record); }
};

// Qt values cross in QDataStream form.
template <typename T> QByteArray streamed(const T &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

template <typename T> bool unstreamed(const QByteArray &bytes, T &value)
{
    QDataStream in(bytes);
    in >> value;
    // Bytes that end too early leave the stream in an error state, which is how a short read is
    // noticed.
    return in.status() == QDataStream::Ok;
}

template <> struct Codec<std::string>
{
    // Crosses as a byte array, so the bytes arrive unchanged, embedded zeros included.
    static QByteArray encode(const std::string &text) { return streamed(QByteArray::fromStdString(text)); }
    static bool decode(const QByteArray &bytes, std::string &text)
    {
        QByteArray value;
        if (!unstreamed(bytes, value))
            return false;
        text = value.toStdString();
        return true;
    }
};

template <> struct Codec<QStringList>
{
    static QByteArray encode(const QStringList &list) { return streamed(list); }
    static bool decode(const QByteArray &bytes, QStringList &list) { return unstreamed(bytes, list); }
};

template <> struct Codec<KRpcResponse>
{
    static QByteArray encode(const KRpcResponse &response) { return streamed(response.texts); }
    static bool decode(const QByteArray &bytes, KRpcResponse &response)
    {
        return unstreamed(bytes, response.texts);
    }
};

// ---- The client's own state ----------------------------------------------

struct Rule
{
    // Each value has a flag that tells "not set" from a set default. So a rule for one method can
    // set Answer explicitly and override a Refuse that holds for every call.
    bool hasReply = false;
    HoovReply reply = HoovReply::Answer;
    bool hasDelay = false;
    int delay = 0;
    bool hasState = false;
    int state = 0;
};

// One upload. advanceUpload moves it from running to stored or failed; from then on it stays as it
// is.
struct UploadTask
{
    QString userId;
    QString groupId;
    QString parentId;
    QString fileName;
    QString filePath;
    // Counts the state queries made while the upload was running.
    int step = 0;
    int status = 0; // 0 running, 1 stored, 2 failed
    int progress = 0;
    // This and the size and time below are filled when the file has been stored.
    QString fileId;
    qint64 size = 0;
    qint64 mtime = 0;
    int uploadCode = 0;
    QString errorString;
};

// One download, moved on by advanceDownload in the same way.
struct DownloadTask
{
    QString fileId;
    QString downloadPath;
    // True when downloadPath is a folder that receives the file under its stored name, false when
    // it is the full path of the target file.
    bool isDirPath = true;
    int step = 0;
    int status = 0; // 0 running, 1 written, 2 failed
    // The path written on success, the error text on failure, empty while running.
    QString message;
};

// What the client keeps in memory for the whole process; mutex guards the other members.
struct ClientState
{
    QMutex mutex;
    bool available = true;
    int steps = 1;
    // Keyed by method, by "hoovIpcCall:<inner method>", or by the empty text for a rule on every
    // call.
    QHash<QString, Rule> rules;
    QStringList calls;
    QStringList arguments;
    QString lastRequestId;
    // Uploads and downloads draw from this one counter, so an id never names one of each.
    // resetHoov leaves it alone, so an id from before a reset stays unknown afterwards.
    qint64 nextTaskId = 1;
    QMap<QString, UploadTask> uploads;
    QMap<QString, DownloadTask> downloads;
};

ClientState &client()
{
    // Built on first use; C++ makes that initialization thread-safe.
    static ClientState state;
    return state;
}

// The most specific value of each kind: "hoovIpcCall:<inner>", the method, every method.
Rule ruleFor(const QString &key, const QString &method)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    Rule rule;
    // Goes from general to specific, and a later match overwrites only the values it sets. With a
    // delay of 50 for every call and Fail for "remove", a "remove" call fails after 50 ms. For a
    // plain method key equals method, so the third lookup repeats the second without effect.
    for (const QString &name : {QString(), method, key}) {
        const auto it = state.rules.constFind(name);
        if (it == state.rules.cend())
            continue;
        if (it->hasReply) {
            rule.hasReply = true;
            rule.reply = it->reply;
        }
        if (it->hasDelay) {
            rule.hasDelay = true;
            rule.delay = it->delay;
        }
        if (it->hasState) {
            rule.hasState = true;
            rule.state = it->state;
        }
    }
    return rule;
}

void editRule(const QString &method, const std::function<void(Rule &)> &edit)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    // Creates the rule if there is none yet. The edit runs under the lock, so it must not call
    // anything that takes the mutex.
    edit(state.rules[method]);
}

void recordCall(const QString &key)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.calls.append(key);
}

// The argument as it crossed the boundary, for tests: Thrift's own text of a
// record, the text itself, the list joined by "|".
template <typename T> QString argumentText(const T &arg)
{
    return QString::fromStdString(apache::thrift::to_string(arg));
}

template <> QString argumentText<std::string>(const std::string &arg)
{
    return QString::fromStdString(arg);
}

template <> QString argumentText<QStringList>(const QStringList &arg)
{
    return arg.join(QLatin1Char('|'));
}

void recordArgument(const QString &text)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.arguments.append(text);
}

QString takeTaskId()
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    return QString::number(state.nextTaskId++);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

hoov::IpcResultCode::type resultCode(int state)
{
    return static_cast<hoov::IpcResultCode::type>(state);
}

hoov::UserAcl fullAcl()
{
    hoov::UserAcl acl;
    acl.bRead = acl.bNewEmpty = acl.bUpload = acl.bUpdate = acl.bRename = acl.bMove = acl.bCopy = acl.bShare =
        acl.bRemove = acl.bDownload = acl.bHistory = true;
    return acl;
}

hoov::GroupInfo groupInfo(const khost::HoovGroup &group)
{
    hoov::GroupInfo info;
    info.id = utf8(group.id);
    info.ctime = group.ctime;
    info.mtime = group.mtime;
    info.name = utf8(group.name);
    info.creator = utf8(group.userId);
    info.type = utf8(group.type);
    info.userRole = "creator";
    // The __set_ calls also mark a field as present. Thrift leaves an optional field without that
    // mark out of the written record, and the receiver would not see it.
    info.__set_userAcl(fullAcl());
    info.__set_member_count(1);
    info.__set_creator_id(utf8(group.userId));
    info.__set_companyId(utf8(group.companyId));
    return info;
}

hoov::CloudItem cloudItem(const khost::HoovEntry &entry)
{
    hoov::CloudItem item;
    item.groupId = utf8(entry.groupId);
    item.parentId = utf8(entry.parentId);
    item.id = utf8(entry.id);
    item.size = entry.size;
    item.name = utf8(entry.name);
    item.type = utf8(entry.type);
    item.creator = utf8(entry.creator);
    item.modifier = utf8(entry.creator);
    item.ctime = entry.ctime;
    item.mtime = entry.mtime;
    item.userAcl = fullAcl();
    // Set through the setter for the same reason as in groupInfo: the presence mark must go along.
    item.__set_fileId(utf8(entry.fileId));
    return item;
}

// ---- Transfers -------------------------------------------------------------

int transferSteps()
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    return state.steps;
}

QString startUpload(const QString &userId, const QString &cloudDir, const QString &localPath)
{
    // An empty id tells the caller that no upload was started: nobody named, no such local file,
    // no group to store into or no folder for it.
    if (userId.isEmpty() || !QFileInfo(localPath).isFile())
        return {};
    const HoovStoreData data = HoovStore::read();
    QString groupId;
    for (const khost::HoovGroup &group : data.groups) {
        // Uploads go into the user's first group of type "special"; without one they are refused.
        if (group.userId == userId && group.type == QLatin1String("special")) {
            groupId = group.id;
            break;
        }
    }
    if (groupId.isEmpty())
        return {};
    // "a|b" names folder b inside a. Empty parts are skipped, so "a||b" means the same.
    const QString parentId = HoovStore::ensureFolderPath(groupId, cloudDir.split('|', Qt::SkipEmptyParts));
    if (parentId.isEmpty())
        return {};
    UploadTask task;
    task.userId = userId;
    task.groupId = groupId;
    task.parentId = parentId;
    task.fileName = QFileInfo(localPath).fileName();
    // The file is opened only in a later state query, so the path is made absolute now, in case
    // the working directory changes in between.
    task.filePath = QFileInfo(localPath).absoluteFilePath();
    // Taken before the lock below, because takeTaskId locks the same mutex.
    const QString taskId = takeTaskId();
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.uploads.insert(taskId, task);
    return taskId;
}

// One state query of an upload; false when the client has no such task.
bool advanceUpload(const QString &taskId, const QString &userId, UploadTask &snapshot)
{
    // Read before the lock below, for transferSteps takes the mutex too.
    const int steps = transferSteps();
    UploadTask task;
    {
        ClientState &state = client();
        QMutexLocker lock(&state.mutex);
        const auto it = state.uploads.constFind(taskId);
        // An empty user id matches any task; another user's task is treated as unknown.
        if (it == state.uploads.cend() || (!userId.isEmpty() && it->userId != userId))
            return false;
        // Works on a copy, so that reading the file and writing the store happen without holding
        // the mutex. The copy is put back at the end.
        task = *it;
    }
    if (task.status == 0) {
        ++task.step;
        // With 4 steps the queries report 25, 50, 75 and 100, and the fifth stores the file; qMin
        // keeps that one at 100. The division relies on steps being at least 1, which
        // setHoovTransferSteps ensures.
        task.progress = qMin(task.step, steps) * 100 / steps;
        if (task.step > steps) {
            QFile file(task.filePath);
            // A file that cannot be opened gives an empty entry id and so ends the upload as
            // failed.
            const QString entryId = file.open(QIODevice::ReadOnly)
                                        ? HoovStore::addFile(task.groupId, task.parentId, task.fileName,
                                                             file.readAll(), task.userId)
                                        : QString();
            const HoovStoreData data = HoovStore::read();
            // Points into data, which must therefore outlive it. The store is read again to learn
            // the file id, size and time of the new entry.
            const khost::HoovEntry *entry = entryId.isEmpty() ? nullptr : data.entry(task.groupId, entryId);
            if (entry) {
                task.status = 1;
                task.fileId = entry->fileId;
                task.size = entry->size;
                task.mtime = entry->mtime;
            } else {
                // Reached also when the store returned no entry; the error text is the same in
                // both cases.
                task.status = 2;
                task.uploadCode = 2;
                task.errorString = QStringLiteral("cannot read %1").arg(task.fileName);
            }
        }
    }
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.uploads.insert(taskId, task);
    snapshot = task;
    return true;
}

QString startDownload(const QString &fileId, const QString &downloadPath, bool isDirPath)
{
    if (downloadPath.isEmpty())
        return {};
    DownloadTask task;
    // The id is not checked here. A file that does not exist shows up when the download ends, as
    // failed with "file not found".
    task.fileId = fileId;
    task.downloadPath = downloadPath;
    task.isDirPath = isDirPath;
    const QString taskId = takeTaskId();
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.downloads.insert(taskId, task);
    return taskId;
}

// The returned text is the target path on success and the error otherwise; written tells which of
// the two it is.
QString writeDownload(const DownloadTask &task, const khost::HoovEntry *entry, bool &written)
{
    written = false;
    if (!entry)
        return QStringLiteral("file not found");
    // For a folder "/d" and a stored name "a.txt" the target is "/d/a.txt".
    const QString target =
        task.isDirPath ? task.downloadPath + QLatin1Char('/') + entry->name : task.downloadPath;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so an earlier file at the target has to go first.
    QFile::remove(target);
    if (!QFile::copy(HoovStore::contentPath(entry->fileId), target))
        return QStringLiteral("cannot write %1").arg(target);
    written = true;
    return target;
}

// One state query of a download, as the client's JSON object of that file; false
// when the client has no such task.
bool advanceDownload(const QString &taskId, QJsonObject &state, int &status)
{
    const int steps = transferSteps();
    DownloadTask task;
    {
        ClientState &clientState = client();
        QMutexLocker lock(&clientState.mutex);
        const auto it = clientState.downloads.constFind(taskId);
        if (it == clientState.downloads.cend())
            return false;
        // A copy again, because the store and the disk are used without the lock.
        task = *it;
    }
    const HoovStoreData data = HoovStore::read();
    const khost::HoovEntry *entry = data.fileById(task.fileId);
    // The step is counted only while the download runs, as && stops before the increment
    // otherwise. The file is written at the query that reaches steps, one query sooner than an
    // upload stores its file.
    if (task.status == 0 && ++task.step >= steps) {
        bool written = false;
        task.message = writeDownload(task, entry, written);
        task.status = written ? 1 : 2;
    }
    {
        ClientState &clientState = client();
        QMutexLocker lock(&clientState.mutex);
        clientState.downloads.insert(taskId, task);
    }
    status = task.status;
    // With 3 steps the first two queries give 33 and 66 by integer division; the third writes the
    // file and gives 100. A failed download reports 0 below.
    const int percent = task.status == 1 ? 100 : qMin(task.step, steps) * 100 / steps;
    // Ids go out as numbers, and an id that is no decimal text becomes 0. When the file is not in
    // the store, its group, parent, size and time are 0 as well.
    state = QJsonObject{{"from", QJsonObject{{"groupid", entry ? entry->groupId.toLongLong() : 0},
                                             {"parentid", entry ? entry->parentId.toLongLong() : 0}}},
                        {"fileid", task.fileId.toLongLong()},
                        {"size", entry ? entry->size : 0},
                        {"timestamp", entry ? entry->mtime : 0},
                        {"percent", task.status == 2 ? 0 : percent},
                        {"msg", task.message},
                        {"result", task.status == 1   ? "ok"
                                   : task.status == 2 ? "failed"
                                                      : "downloading"}};
    return true;
}

// ---- The methods -----------------------------------------------------------

const khost::HoovGroup *ownedGroup(const HoovStoreData &data, const std::string &groupId,
                                   const std::string &userId)
{
    // Gives null both for an unknown group and for another user's, so callers report the two
    // alike. The result points into data and is valid only as long as data is.
    const khost::HoovGroup *group = data.group(fromUtf8(groupId));
    if (!group || group->userId != fromUtf8(userId))
        return nullptr;
    return group;
}

hoov::GetGroupInfoListResult getGroupInfoList(const std::string &userId)
{
    hoov::GetGroupInfoListResult result;
    if (userId.empty()) {
        result.state = hoov::IpcResultCode::FailedOnNotLogined;
        return result;
    }
    for (const khost::HoovGroup &group : HoovStore::read().groups) {
        if (group.userId == fromUtf8(userId))
            result.groups.push_back(groupInfo(group));
    }
    return result;
}

hoov::GetInfoListResult getInfoList(const hoov::GetInfoListArg &arg)
{
    hoov::GetInfoListResult result;
    result.userId = arg.userId;
    const HoovStoreData data = HoovStore::read();
    const QString parentId = fromUtf8(arg.parentId);
    if (!ownedGroup(data, arg.groupId, arg.userId) ||
        (parentId != QLatin1String("0") && !data.entry(fromUtf8(arg.groupId), parentId))) {
        result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
        return result;
    }
    // Direct children only; a folder's content takes a call of its own.
    for (const khost::HoovEntry &entry : data.entries) {
        if (entry.groupId != fromUtf8(arg.groupId) || entry.parentId != parentId)
            continue;
        const bool folder = entry.type == QLatin1String("folder");
        // A filter other than these two lets both files and folders through.
        if ((arg.filter == hoov::InfoListFilter::OnlyFile && folder) ||
            (arg.filter == hoov::InfoListFilter::OnlyFolder && !folder))
            continue;
        result.itemInfos.push_back(cloudItem(entry));
    }
    return result;
}

hoov::RemoveResult removeEntry(const hoov::RemoveArg &arg)
{
    hoov::RemoveResult result;
    const HoovStoreData data = HoovStore::read();
    QString id = fromUtf8(arg.id);
    // An entry may be named by its file id instead. The file must then lie in the group the caller
    // named, or the id stays empty and the call fails.
    if (id.isEmpty()) {
        const khost::HoovEntry *file = data.fileById(fromUtf8(arg.fileId));
        if (file && file->groupId == fromUtf8(arg.groupId))
            id = file->id;
    }
    // The order matters: || stops at the first true test, so nothing is removed unless the user
    // owns the group and an id is known.
    if (!ownedGroup(data, arg.groupId, arg.userId) || id.isEmpty() ||
        !HoovStore::removeEntry(fromUtf8(arg.groupId), id)) {
        result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
        result.status = "not found";
        return result;
    }
    result.status = "ok";
    return result;
}

hoov::DownloadCloudFilesExResult downloadCloudFilesEx(const hoov::DownloadCloudFilesExArg &arg)
{
    hoov::DownloadCloudFilesExResult result;
    for (const hoov::DownloadFileInfo &info : arg.fileInfo) {
        const QString taskId =
            startDownload(fromUtf8(info.fileId), fromUtf8(info.downloadPath), info.isDirPath);
        // Refused files leave no gap in taskIds, so the list can be shorter than fileInfo and its
        // positions need not match. The state reports a failure only when no download started.
        if (!taskId.isEmpty())
            result.taskIds.push_back(utf8(taskId));
    }
    if (result.taskIds.empty())
        result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
    return result;
}

// "<state>|<JSON>": "nottask" when no id is known, "finished" when every known
// transfer has ended, else "downloading".
KRpcResponse getBatchDownloadCloudFilesState(const QStringList &arg)
{
    QJsonArray queued;
    QJsonArray failed;
    QJsonArray success;
    int known = 0;
    int running = 0;
    // One list element may hold several ids itself: {"1|2", "3"} is read as 1, 2 and 3.
    for (const QString &taskId : arg.join(QLatin1Char('|')).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QJsonObject state;
        int status = 0;
        // Each query is also a step, so asking is what moves the downloads forward. Unknown ids
        // are passed over and appear in none of the lists.
        if (!advanceDownload(taskId, state, status))
            continue;
        ++known;
        if (status == 0) {
            ++running;
            queued.append(state);
        } else {
            (status == 1 ? success : failed).append(state);
        }
    }
    // With one of two known downloads still running, the word is "downloading" although the other
    // is already in success or failed.
    const QString word = known == 0 ? QStringLiteral("nottask")
                         : running  ? QStringLiteral("downloading")
                                    : QStringLiteral("finished");
    const QJsonObject lists{{"queued", queued}, {"failed", failed}, {"success", success}};
    KRpcResponse response;
    // The key is spelled like this in applyRule as well; both have to stay the same for the
    // receiver to find the text.
    response.texts.insert(QStringLiteral("jsonConten"),
                          word + QLatin1Char('|') +
                              QString::fromUtf8(QJsonDocument(lists).toJson(QJsonDocument::Compact)));
    return response;
}

QString argText(const hoov::HoovIpcArg &arg, const char *key)
{
    // A missing key reads as an empty text, so handlers see no difference between absent and
    // empty.
    const auto it = arg.argMap.find(key);
    return it == arg.argMap.end() ? QString() : fromUtf8(it->second);
}

hoov::HoovIpcResult hoovIpcCall(const hoov::HoovIpcArg &arg)
{
    hoov::HoovIpcResult result;
    if (arg.method == "uploadFileToCloud") {
        result.result =
            utf8(startUpload(argText(arg, "userId"), argText(arg, "cloudDir"), argText(arg, "filePath")));
        // The result is the task id; an empty one means the upload was refused.
        if (result.result.empty())
            result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
        return result;
    }
    if (arg.method == "getTaskState" || arg.method == "getUploadFileState") {
        UploadTask task;
        // Both methods move the upload on by one step. With the default of one step, a
        // "getTaskState" followed by a "getUploadFileState" already stores the file.
        if (!advanceUpload(argText(arg, "taskId"), argText(arg, "userId"), task)) {
            result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
            return result;
        }
        if (arg.method == "getTaskState") {
            result.resultMap["status"] = std::to_string(task.status);
            return result;
        }
        const bool stored = task.status == 1;
        // The map is a text map, so numbers are written as decimal texts. Until the file is
        // stored, mtime is empty and size is "0".
        result.resultMap = {{"progress", std::to_string(task.progress)},
                            {"uploadCode", std::to_string(task.uploadCode)},
                            {"errorString", utf8(task.errorString)},
                            {"fileId", utf8(task.fileId)},
                            {"groupId", utf8(task.groupId)},
                            {"fileName", utf8(task.fileName)},
                            {"mtime", stored ? std::to_string(task.mtime) : std::string()},
                            {"size", std::to_string(task.size)}};
        return result;
    }
    result.state = hoov::IpcResultCode::FailedOnMethodNoFound;
    return result;
}

hoov::GetStorageInfoResult getStorageInfo(const hoov::GetStorageInfoArg &arg)
{
    hoov::GetStorageInfoResult result;
    const QString userId = fromUtf8(arg.userId);
    if (userId.isEmpty()) {
        result.state = hoov::IpcResultCode::FailedOnNotLogined;
        return result;
    }
    const HoovStoreData data = HoovStore::read();
    for (const khost::HoovEntry &entry : data.entries) {
        const khost::HoovGroup *group = data.group(entry.groupId);
        // Counts the files in all groups the user owns; entries of other users' groups are left
        // out.
        if (group && group->userId == userId)
            result.usedSize += entry.size;
    }
    // A user without a size of their own gets the default.
    result.totalSize = data.totalSizes.value(userId, HoovStore::kDefaultTotalSize);
    // The client keeps the last sizes it learnt in the cloud settings.
    KZOLQCloudSafeSettings settings;
    // The groups nest, so the two values are kept per user, below "UserCenter" and the user id.
    settings.beginGroup(QStringLiteral("UserCenter"));
    settings.beginGroup(userId);
    settings.setValue(QStringLiteral("usedsize"), static_cast<quint64>(result.usedSize));
    settings.setValue(QStringLiteral("totalsize"), static_cast<quint64>(result.totalSize));
    return result;
}

hoov::GetCorpSpecialResult getCorpSpecial(const hoov::GetCorpSpecialArg &arg)
{
    hoov::GetCorpSpecialResult result;
    if (arg.companyId.empty()) {
        result.state = hoov::IpcResultCode::FailedOnInvalidParameters;
        return result;
    }
    for (const khost::HoovGroup &group : HoovStore::read().groups) {
        // Compares the company alone: groups of different users are returned together.
        if (group.companyId == fromUtf8(arg.companyId))
            result.groups.push_back(groupInfo(group));
    }
    return result;
}

hoov::GetWorkspaceStatusResult getWorkspaceStatus(const hoov::GetWorkspaceStatusArg &arg)
{
    hoov::GetWorkspaceStatusResult result;
    const HoovStoreData data = HoovStore::read();
    result.companyId = utf8(data.companyId);
    const auto withPrivate = arg.extraParam.find("withPrivate");
    // The workspace with id "0" is listed only when the caller passes "withPrivate" with exactly
    // the text "true".
    const bool personal = withPrivate != arg.extraParam.end() && withPrivate->second == "true";
    for (const khost::HoovWorkspace &workspace : data.workspaces) {
        if (workspace.id == QLatin1String("0") && !personal)
            continue;
        // An empty status list means no filter.
        if (!arg.statusList.empty() && std::find(arg.statusList.begin(), arg.statusList.end(),
                                                 utf8(workspace.status)) == arg.statusList.end())
            continue;
        hoov::WorkspaceInfo info;
        info.id = utf8(workspace.id);
        info.name = utf8(workspace.name);
        info.status = utf8(workspace.status);
        for (auto it = workspace.extraParam.cbegin(); it != workspace.extraParam.cend(); ++it)
            info.extraParam[utf8(it.key())] = utf8(it.value());
        // Filling the map directly does not mark it as present, and without the mark Thrift would
        // not write it. It is set for an empty map too.
        info.__isset.extraParam = true;
        result.workspaces.push_back(info);
    }
    return result;
}

// ---- The call path ---------------------------------------------------------

template <typename Result> void applyRule(const Rule &rule, Result &result, bool &ok)
{
    // Fail comes before a set state: when a method has both, the reply reports FailedOnIpc with ok
    // false. A set state alone leaves ok true.
    if (rule.hasReply && rule.reply == HoovReply::Fail) {
        ok = false;
        result.state = hoov::IpcResultCode::FailedOnIpc;
    } else if (rule.hasState) {
        result.state = resultCode(rule.state);
    }
}

// This answer has no state field, so a set state travels as its name under the usual key. A failed
// call carries no text at all.
template <> void applyRule<KRpcResponse>(const Rule &rule, KRpcResponse &result, bool &ok)
{
    if (rule.hasReply && rule.reply == HoovReply::Fail)
        ok = false;
    else if (rule.hasState)
        result.texts.insert(QStringLiteral("jsonConten"),
                            QString::fromStdString(hoov::to_string(resultCode(rule.state))));
}

// What runCall needs of one asyncCall. The argument still points at the caller's value, so it must
// not be used once asyncCall has returned.
struct CallContext
{
    QString method;
    QGenericArgument argument;
    QObject *receiver = nullptr;
    QMetaMethod slot;
};

template <typename Result> bool slotTakes(const QMetaMethod &slot)
{
    // An invalid slot is ruled out first, since it has no third parameter to read. The type is
    // looked up by the name the slot spells, which works for the bare and the qualified name
    // because both are registered.
    return slot.isValid() && QMetaType::type(slot.parameterTypes().at(2)) == qMetaTypeId<Result>();
}

// Sends one encoded result to the receiver's slot after the delay; a negative delay counts as 0.
// The lambda owns copies of the bytes and the id, so nothing refers back to the call.
template <typename Result>
void deliver(QObject *receiver, const QMetaMethod &slot, const QString &requestId, bool ok,
             const QByteArray &wire, int delay)
{
    // The receiver is the timer's context: its destruction cancels the reply.
    QTimer::singleShot(qMax(0, delay), receiver, [receiver, slot, requestId, ok, wire] {
        Result result;
        // Bytes that cannot be decoded turn the reply into a failed one; the slot is still called.
        const bool decoded = Codec<Result>::decode(wire, result);
        // invoke compares type names, so the result is passed under the slot's own spelling. The
        // byte array must stay alive during the call, as QGenericArgument keeps just the pointer.
        const QByteArray typeName = slot.parameterTypes().at(2);
        // The timer already runs in the receiver's thread, so a direct call is right, and result
        // lives until the slot returns.
        slot.invoke(receiver, Qt::DirectConnection, Q_ARG(bool, ok &&decoded), Q_ARG(QString, requestId),
                    QGenericArgument(typeName.constData(), &result));
    });
}

// The common path of the methods: checks types, copies the argument, records, applies rules, runs
// the handler and schedules the reply. keyOf gives the rule and record key when that depends on
// the argument; otherwise the method's name serves.
template <typename Arg, typename Result>
QString runCall(const CallContext &context, const char *argTypeName, Result (*handler)(const Arg &),
                QString (*keyOf)(const Arg &) = nullptr)
{
    // The name must match exactly, because the cast below relies on it to know what the pointer
    // refers to.
    if (qstrcmp(context.argument.name(), argTypeName) != 0 || !context.argument.data() ||
        !slotTakes<Result>(context.slot)) {
        // The argument cannot be read, so the call is recorded under the plain method and without
        // an argument. The list of calls can thus be longer than the list of arguments.
        recordCall(context.method);
        return {};
    }
    Arg arg;
    // Encoding and decoding gives the handler a copy of its own, made before asyncCall returns.
    if (!Codec<Arg>::decode(Codec<Arg>::encode(*static_cast<const Arg *>(context.argument.data())), arg)) {
        recordCall(context.method);
        return {};
    }
    const QString key = keyOf ? keyOf(arg) : context.method;
    // Recorded before the rules are looked at, so refused calls appear too.
    recordCall(key);
    recordArgument(argumentText(arg));
    const Rule rule = ruleFor(key, context.method);
    if (rule.hasReply && rule.reply == HoovReply::Refuse)
        return {};
    // A failed or non-Succeeded answer is all the client does: nothing changes.
    const bool failed = (rule.hasReply && rule.reply == HoovReply::Fail) || rule.hasState;
    // The handler runs here, on the caller's thread. Its effects are in the store before asyncCall
    // returns, however long the reply is delayed.
    Result result = failed ? Result() : handler(arg);
    bool ok = true;
    applyRule(rule, result, ok);
    const QByteArray wire = Codec<Result>::encode(result);
    const QString requestId = QUuid::createUuid().toString();
    {
        ClientState &state = client();
        QMutexLocker lock(&state.mutex);
        state.lastRequestId = requestId;
    }
    // With Never the handler has run and the caller gets its id, but no timer is started.
    if (!rule.hasReply || rule.reply != HoovReply::Never)
        deliver<Result>(context.receiver, context.slot, requestId, ok, wire, rule.delay);
    return requestId;
}

QString ipcKey(const hoov::HoovIpcArg &arg)
{
    // For example "hoovIpcCall:getTaskState", so each inner method can have rules of its own.
    return QStringLiteral("hoovIpcCall:") + fromUtf8(arg.method);
}

QMetaMethod resultSlot(const QObject *receiver, const QString &slotName)
{
    const QByteArray name = slotName.toLatin1();
    const QMetaObject *meta = receiver->metaObject();
    // Starts at 0, so methods inherited from base classes are found as well. Name, count and the
    // first two types are compared here; slotTakes checks the result type later. Without a match
    // the returned method is invalid and runCall refuses the call.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name && method.parameterCount() == 3 &&
            method.parameterType(0) == QMetaType::Bool && method.parameterType(1) == QMetaType::QString)
            return method;
    }
    return {};
}

template <typename T> void registerResultType(const char *bareName)
{
    // The first line registers the name given to Q_DECLARE_METATYPE, the second the bare one.
    qRegisterMetaType<T>();
    qRegisterMetaType<T>(bareName);
}

void registerResultTypes()
{
    // The static's initializer runs once per process, so further clients cost nothing here.
    static const bool registered = [] {
        registerResultType<KRpcResponse>("KRpcResponse");
        registerResultType<hoov::GetGroupInfoListResult>("GetGroupInfoListResult");
        registerResultType<hoov::GetInfoListResult>("GetInfoListResult");
        registerResultType<hoov::RemoveResult>("RemoveResult");
        registerResultType<hoov::DownloadCloudFilesExResult>("DownloadCloudFilesExResult");
        registerResultType<hoov::HoovIpcResult>("HoovIpcResult");
        registerResultType<hoov::CreateFolderResult>("CreateFolderResult");
        registerResultType<hoov::GetStorageInfoResult>("GetStorageInfoResult");
        registerResultType<hoov::GetCorpSpecialResult>("GetCorpSpecialResult");
        registerResultType<hoov::GetWorkspaceStatusResult>("GetWorkspaceStatusResult");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

KCloudSvrProxy::KCloudSvrProxy(QObject *parent) : QObject(parent)
{
    // Must come before the first asyncCall: slotTakes finds a slot's result type by name only once
    // it is registered.
    registerResultTypes();
}

KCloudSvrProxy::~KCloudSvrProxy() = default;

QString KCloudSvrProxy::asyncCall(const QString &method, QGenericArgument argument, QObject *receiver,
                                  const QString &slotName)
{
    // Tested first because resultSlot reads the receiver's meta-object.
    if (!receiver) {
        recordCall(method);
        return {};
    }
    const CallContext context{method, argument, receiver, resultSlot(receiver, slotName)};
    // The type name passed along is the one the caller has to spell in its Q_ARG.
    if (method == QLatin1String("getGroupInfoList"))
        return runCall(context, "std::string", &getGroupInfoList);
    if (method == QLatin1String("getInfoList"))
        return runCall(context, "GetInfoListArg", &getInfoList);
    if (method == QLatin1String("remove"))
        return runCall(context, "RemoveArg", &removeEntry);
    if (method == QLatin1String("downloadCloudFilesEx"))
        return runCall(context, "DownloadCloudFilesExArg", &downloadCloudFilesEx);
    if (method == QLatin1String("getBatchDownloadCloudFilesState"))
        return runCall(context, "QStringList", &getBatchDownloadCloudFilesState);
    if (method == QLatin1String("hoovIpcCall"))
        return runCall(context, "HoovIpcArg", &hoovIpcCall, &ipcKey);
    if (method == QLatin1String("getStorageInfo"))
        return runCall(context, "GetStorageInfoArg", &getStorageInfo);
    if (method == QLatin1String("getCorpSpecial"))
        return runCall(context, "GetCorpSpecialArg", &getCorpSpecial);
    if (method == QLatin1String("getWorkspaceStatus"))
        return runCall(context, "GetWorkspaceStatusArg", &getWorkspaceStatus);
    // An unknown method is recorded like the others and then refused.
    recordCall(method);
    return {};
}

void KCloudSvrProxy::getUserInfo(KHoovUserInfo &info) const
{
    // Cleared first, so that the caller sees no old values when there is no application or no
    // login client.
    info = KHoovUserInfo();
    KCoreApplication *application = KCoreApplication::instance();
    if (KHoovClient *login = application ? application->getHoovClient() : nullptr)
        login->getUserInfo(info);
}

QObject *KCloudSvrProxy::hoovEventObject() const
{
    KCoreApplication *application = KCoreApplication::instance();
    return application ? application->getHoovClient() : nullptr;
}

// Defined beside the stand-in it hands out: the application owns one client.
KCloudSvrProxy *KCoreApplication::getCloudSvrProxy()
{
    {
        ClientState &state = client();
        QMutexLocker lock(&state.mutex);
        if (!state.available)
            return nullptr;
    }
    // The client is a direct child of the application, so the search finds the one made earlier,
    // and a new one is created only when there is none.
    auto *proxy = findChild<KCloudSvrProxy *>(QString(), Qt::FindDirectChildrenOnly);
    return proxy ? proxy : new KCloudSvrProxy(this);
}

namespace khost {
namespace control {

void setHoovReply(const QString &method, HoovReply reply)
{
    // Changes the reply alone; a delay or state set earlier for the same method stays in force.
    editRule(method, [reply](Rule &rule) {
        rule.hasReply = true;
        rule.reply = reply;
    });
}

void setHoovReplyDelay(const QString &method, int ms)
{
    editRule(method, [ms](Rule &rule) {
        rule.hasDelay = true;
        rule.delay = ms;
    });
}

void setHoovResultState(const QString &method, int state)
{
    editRule(method, [state](Rule &rule) {
        rule.hasState = true;
        rule.state = state;
    });
}

void setCloudSvrProxyAvailable(bool available)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.available = available;
}

void setHoovTransferSteps(int steps)
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    // Kept at 1 or more, because the transfers divide by it.
    state.steps = qMax(1, steps);
}

QStringList hoovCalls()
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    return state.calls;
}

QStringList hoovCallArguments()
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    return state.arguments;
}

QString hoovLastRequestId()
{
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    return state.lastRequestId;
}

void resetHoov()
{
    // Replies already scheduled are not cancelled and still reach their receivers after the reset.
    ClientState &state = client();
    QMutexLocker lock(&state.mutex);
    state.available = true;
    state.steps = 1;
    state.rules.clear();
    state.calls.clear();
    state.arguments.clear();
    state.lastRequestId.clear();
    state.uploads.clear();
    state.downloads.clear();
}

QString hoovAddGroup(const QString &userId, const QString &type, const QString &name,
                     const QString &companyId)
{
    return HoovStore::addGroup(userId, type, name, companyId);
}

QString hoovAddFolder(const QString &groupId, const QString &parentId, const QString &name)
{
    return HoovStore::addFolder(groupId, parentId, name);
}

QString hoovAddFile(const QString &groupId, const QString &parentId, const QString &name,
                    const QByteArray &content)
{
    const HoovStoreData data = HoovStore::read();
    const khost::HoovGroup *group = data.group(groupId);
    // The file is stored in the name of the group's owner, or of no one when the group is unknown.
    return HoovStore::addFile(groupId, parentId, name, content, group ? group->userId : QString());
}

QString hoovFindEntry(const QString &groupId, const QString &path, const QString &type)
{
    const HoovStoreData data = HoovStore::read();
    const QStringList names = path.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QString parentId = QStringLiteral("0");
    for (int i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        // Walks down one name at a time; each but the last must be a folder. For "a|b.txt" and
        // "file" it looks for folder a below "0", then for file b.txt below a.
        const khost::HoovEntry *entry =
            data.child(groupId, parentId, last ? type : QStringLiteral("folder"), names.at(i));
        if (!entry)
            return {};
        parentId = entry->id;
    }
    // An empty path gives no id rather than the top level's "0".
    return names.isEmpty() ? QString() : parentId;
}

QString hoovFileId(const QString &groupId, const QString &entryId)
{
    const HoovStoreData data = HoovStore::read();
    const khost::HoovEntry *entry = data.entry(groupId, entryId);
    return entry ? entry->fileId : QString();
}

QByteArray hoovFileContent(const QString &fileId)
{
    QFile file(HoovStore::contentPath(fileId));
    if (fileId.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void hoovSetTotalSize(const QString &userId, qint64 bytes)
{
    HoovStore::setTotalSize(userId, bytes);
}

void hoovSetWorkspaces(const QString &companyId, const QVariantList &workspaces)
{
    QList<khost::HoovWorkspace> list;
    for (const QVariant &value : workspaces) {
        const QVariantMap map = value.toMap();
        khost::HoovWorkspace workspace{
            map.value("id").toString(), map.value("name").toString(), map.value("status").toString(), {}};
        const QVariantMap extra = map.value("extraParam").toMap();
        // The extra values are stored as texts, whatever type the caller's map held.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            workspace.extraParam.insert(it.key(), it.value().toString());
        list.append(workspace);
    }
    HoovStore::setWorkspaces(companyId, list);
}

QString hoovStartUpload(const QString &userId, const QString &cloudDir, const QString &localPath)
{
    // Starts the upload directly: no rule applies and nothing is recorded as a call.
    return startUpload(userId, cloudDir, localPath);
}

QString hoovStartDownload(const QString &fileId, const QString &downloadPath, bool isDirPath)
{
    // Bypasses rules and records in the same way.
    return startDownload(fileId, downloadPath, isDirPath);
}

} // namespace control
} // namespace khost
