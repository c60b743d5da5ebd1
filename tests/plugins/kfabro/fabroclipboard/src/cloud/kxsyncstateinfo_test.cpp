/*
 * Checks how the sync state moves from its start to doing and then to success or error, and when
 * it signals a change. A run begins with beginSync, which looks at the operations of the queued
 * tasks, and finishes with endSync, which has an effect only while a run is under way.
 */
#include <gtest/gtest.h>

#include "kxsyncstateinfo.h"

#include <QDateTime>

using clpbrd::CloudFilesTask;
using clpbrd::KxSyncStateInfo;

namespace {

// The operation is the only field these tests set; the rows below vary nothing else.
CloudFilesTask task(int operation)
{
    CloudFilesTask made;
    made.operation = operation;
    return made;
}

TEST(SyncStateInfoTest, OnlyAnAddOrRemoveMakesTheStateDoing)
{
    // Operations 0 and 1 start a run wherever they stand in the queue, as in {3, 3, 0}; 2, 3 and 4
    // do not, and then no signal may come either.
    const struct
    {
        const char *name;
        QList<int> operations;
        bool doing;
    } rows[] = {
        {"empty queue", {}, false},        {"sets and updates", {3, 4, 3}, false},
        {"database syncs", {2, 2}, false}, {"an add behind sets", {3, 3, 0}, true},
        {"a remove", {1}, true},
    };
    for (const auto &row : rows) {
        KxSyncStateInfo state;
        int changes = 0;
        QObject::connect(&state, &KxSyncStateInfo::stateChange, [&changes] { ++changes; });
        QList<CloudFilesTask> tasks;
        for (int operation : row.operations)
            tasks.append(task(operation));
        EXPECT_EQ(state.beginSync(tasks), row.doing) << row.name;
        EXPECT_EQ(state.isDoing(), row.doing) << row.name;
        EXPECT_EQ(changes, row.doing ? 1 : 0) << row.name;
    }
}

TEST(SyncStateInfoTest, MapSaysErrorBeforeAnyRunThenDoingThenTheOutcome)
{
    KxSyncStateInfo state;
    // The time is text, not a number. Before the first run it is "0", and it stays so while that
    // run is under way.
    EXPECT_EQ(state.toMap(), (QVariantMap{{QStringLiteral("timestamp"), QStringLiteral("0")},
                                          {QStringLiteral("state"), QStringLiteral("error")}}));
    ASSERT_TRUE(state.beginSync({task(0)}));
    EXPECT_EQ(state.toMap().value(QStringLiteral("state")), QStringLiteral("doing"));
    EXPECT_EQ(state.toMap().value(QStringLiteral("timestamp")), QStringLiteral("0"));

    int changes = 0;
    // Connected after beginSync, so the count covers endSync alone.
    QObject::connect(&state, &KxSyncStateInfo::stateChange, [&changes] { ++changes; });
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    state.endSync(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state.toMap().value(QStringLiteral("state")), QStringLiteral("success"));
    const qint64 stamp = state.toMap().value(QStringLiteral("timestamp")).toString().toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentMSecsSinceEpoch());

    state.endSync(false);
    EXPECT_EQ(changes, 1) << "no run is under way: nothing changes";
    EXPECT_EQ(state.toMap().value(QStringLiteral("state")), QStringLiteral("success"));

    ASSERT_TRUE(state.beginSync({task(1)}));
    state.endSync(false);
    EXPECT_EQ(state.toMap().value(QStringLiteral("state")), QStringLiteral("error"));
}

} // namespace
