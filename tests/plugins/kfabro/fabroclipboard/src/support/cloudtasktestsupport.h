// Shared set-up of the tests of the cloud sync's task producers and bodies: the
// running add-on with a signed-in user, the cloud proxy's record of the cloud
// opened on its file, and the user's own favourites reachable past the history
// manager, so that a test lays down one state of each and looks at the tasks.
#pragma once

#include "pagesessiontestsupport.h"
#include "storagetestsupport.h"

#include "cloudfilestask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace clpbrd {
class KxCloudFileProxy;
class KxCloudFileSync;
class KxCollectItems;
class KxFavoriteStorage;
} // namespace clpbrd

namespace cloudtasktest {

// "<key> <operation name>" of each task, in order: what a producer made.
QStringList taskLines(const QList<clpbrd::CloudFilesTask> &tasks);
QString taskLine(const QString &channel, const QString &id, const QString &operation);

// How a task's run ended.
enum class Outcome
{
    Success,
    Failure,
    // Neither was called within the wait.
    None,
};
const char *outcomeName(Outcome outcome);

// What a run reported, and how often.
struct RunReport
{
    int successes = 0;
    int failures = 0;
    Outcome outcome() const;
};

class CloudTaskTest : public pagetest::PageSessionTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    clpbrd::KxCloudFileProxy *proxy() const;
    clpbrd::KxCloudFileSync *sync() const;
    // The proxy's record of the cloud, open.
    clpbrd::KxFavoriteStorage *record() const;
    // The signed-in user's own favourites.
    clpbrd::KxCollectItems *favourites() const;
    // The user's favourites file and the record's file, past the stores.
    std::unique_ptr<testsupport::RawSqlite> rawFavourites() const;
    std::unique_ptr<testsupport::RawSqlite> rawRecord() const;
    QString recordPath() const;

    // A history item collected by the signed-in user; its md5.
    QString addFavourite(const QString &text, qint64 time);

    // A value of the group "multiclipboard" of the host's plug-in settings.
    static void setSyncSetting(const QString &key, const QVariant &value);
    // The stored cloud file at "<folder>|<name>" of the user's special group;
    // null when there is none.
    QByteArray cloudFile(const QString &folder, const QString &name) const;
    // Stores a cloud file there, making the folders on the way.
    void putCloudFile(const QString &folder, const QString &name, const QByteArray &content);

    // Runs the task's body and waits `waitMs` for one of its two ends (and a
    // little longer, to see a second call).
    RunReport run(const clpbrd::CloudFilesTask::Run &body, int waitMs = 5000);

    static const char *const kUser;
    QString m_groupId;
};

} // namespace cloudtasktest
