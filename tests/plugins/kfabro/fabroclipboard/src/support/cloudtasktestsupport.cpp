/*
 * Extends the page session with a signed-in user, a special cloud group and an open record of the
 * cloud, then runs sync task bodies and looks at what they leave behind. SetUp depends on its
 * order: the client is reset before the sign-in, and the group is added for the user who is then
 * signed in. Local results are read through raw SQLite connections, cloud results through paths
 * joined with '|'. A body reports through two callbacks, which run counts and RunReport::outcome
 * reduces to one result.
 */
#include "cloudtasktestsupport.h"

#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxcloudfileproxy.h"
#include "kxcloudfilesync.h"
#include "kxcollectitems.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace cloudtasktest {

const char *const CloudTaskTest::kUser = "1001";

QString taskLine(const QString &channel, const QString &id, const QString &operation)
{
    // Channel "doc", id "7" and operation "add" give "doc_7 add", to be compared with a line of
    // taskLines.
    return channel + QLatin1Char('_') + id + QLatin1Char(' ') + operation;
}

QStringList taskLines(const QList<clpbrd::CloudFilesTask> &tasks)
{
    QStringList lines;
    for (const clpbrd::CloudFilesTask &task : tasks) {
        lines.append(task.key() + QLatin1Char(' ') + clpbrd::cloudFilesOperationName(task.operation));
        // Every producer's task carries a body and a finish the run can call.
        EXPECT_TRUE(task.run) << lines.last().toStdString();
        EXPECT_TRUE(task.finish) << lines.last().toStdString();
    }
    return lines;
}

const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return "success";
    case Outcome::Failure:
        return "failure";
    case Outcome::None:
        return "none";
    }
    return "?";
}

Outcome RunReport::outcome() const
{
    // Counts of 1 and 0 are a success, 0 and 1 a failure, and 0 and 0 give None without complaint.
    // Counts such as 2 and 0 or 1 and 1 also give None, but fail the test.
    if (successes == 1 && failures == 0)
        return Outcome::Success;
    if (failures == 1 && successes == 0)
        return Outcome::Failure;
    EXPECT_EQ(successes + failures, 0) << "a body must end exactly once";
    return Outcome::None;
}

void CloudTaskTest::SetUp()
{
    PageSessionTest::SetUp();
    // A fatal assertion only leaves the function it stands in, so the base's set-up and signIn
    // have to be checked here before going on.
    if (HasFatalFailure())
        return;
    khost::control::resetHoov();
    signIn(QLatin1String(kUser));
    if (HasFatalFailure())
        return;
    m_groupId =
        khost::control::hoovAddGroup(QLatin1String(kUser), QStringLiteral("special"), QStringLiteral("mine"));
    ASSERT_FALSE(m_groupId.isEmpty());
    ASSERT_NE(proxy(), nullptr);
    ASSERT_NE(sync(), nullptr);
    proxy()->favouriteStore()->open(recordPath());
    ASSERT_TRUE(proxy()->favouriteStore()->isOpened());
}

void CloudTaskTest::TearDown()
{
    PageSessionTest::TearDown();
}

clpbrd::KxCloudFileProxy *CloudTaskTest::proxy() const
{
    return module() ? module()->cloudFileProxy() : nullptr;
}

clpbrd::KxCloudFileSync *CloudTaskTest::sync() const
{
    return proxy() ? proxy()->cloudFileSync() : nullptr;
}

clpbrd::KxFavoriteStorage *CloudTaskTest::record() const
{
    return proxy()->favouriteStore();
}

clpbrd::KxCollectItems *CloudTaskTest::favourites() const
{
    return manager()->collectItems();
}

QString CloudTaskTest::recordPath() const
{
    return getClipboardHomeDir() + QStringLiteral("fabro_clipbrd.db");
}

std::unique_ptr<testsupport::RawSqlite> CloudTaskTest::rawFavourites() const
{
    // This file has the same name as the record's and differs from it only by its folder, the
    // user's own collect folder.
    return std::make_unique<testsupport::RawSqlite>(getUserCollectDir(QLatin1String(kUser)) +
                                                    QStringLiteral("fabro_clipbrd.db"));
}

std::unique_ptr<testsupport::RawSqlite> CloudTaskTest::rawRecord() const
{
    return std::make_unique<testsupport::RawSqlite>(recordPath());
}

QString CloudTaskTest::addFavourite(const QString &text, qint64 time)
{
    // The item enters the history first, because collecting refers to it by its md5.
    const QString md5 = addHistoryItem(text, time);
    EXPECT_TRUE(favourites()->collectItem(md5, true)) << text.toStdString();
    return md5;
}

void CloudTaskTest::setSyncSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    settings.setValue(key, value);
    settings.endGroup();
}

QByteArray CloudTaskTest::cloudFile(const QString &folder, const QString &name) const
{
    // Folder "a|b" and name "c.txt" are looked up as "a|b|c.txt".
    const QString entry =
        khost::control::hoovFindEntry(m_groupId, folder + QLatin1Char('|') + name, QStringLiteral("file"));
    if (entry.isEmpty())
        return QByteArray();
    return khost::control::hoovFileContent(khost::control::hoovFileId(m_groupId, entry));
}

void CloudTaskTest::putCloudFile(const QString &folder, const QString &name, const QByteArray &content)
{
    QString parent = QStringLiteral("0");
    QStringList walked;
    // For "a|b" the first pass looks up "a" and adds it under parent "0" if it is missing; the
    // second looks up "a|b" and adds "b" under the id of "a". Existing folders are reused, so
    // several files can share one.
    for (const QString &part : folder.split(QLatin1Char('|'))) {
        walked.append(part);
        QString id =
            khost::control::hoovFindEntry(m_groupId, walked.join(QLatin1Char('|')), QStringLiteral("folder"));
        if (id.isEmpty())
            id = khost::control::hoovAddFolder(m_groupId, parent, part);
        ASSERT_FALSE(id.isEmpty());
        parent = id;
    }
    ASSERT_FALSE(khost::control::hoovAddFile(m_groupId, parent, name, content).isEmpty());
}

RunReport CloudTaskTest::run(const clpbrd::CloudFilesTask::Run &body, int waitMs)
{
    // The callbacks hold the report by shared pointer, since a late answer may call them after
    // this function has returned.
    auto report = std::make_shared<RunReport>();
    body([report] { ++report->successes; }, [report] { ++report->failures; });
    // The wait ends at the first callback; if the time runs out, both counts stay 0 and the
    // outcome is None.
    testsupport::waitUntil([&] { return report->successes + report->failures > 0; }, waitMs);
    // A second end would come from the same answer or a late one: give it a turn.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *report;
}

} // namespace cloudtasktest
