/*
 * Checks how a task's channel and operation numbers become names, how those names and the md5 form
 * its key and JSON description, and that a copied task can still be run and finished. Numbers
 * without a name give empty text rather than an error, and this carries through into the key.
 */
#include <gtest/gtest.h>

#include "cloudfilestask.h"

#include <jsonhelper.h>

#include <QJsonObject>

using clpbrd::CloudFilesTask;

namespace {

TEST(CloudFilesTaskTest, NumbersHaveTheirNamesAndOthersNone)
{
    // Each row tries one number in both tables. They differ in length: 4 is an operation but no
    // channel, while 5 and -1 lie outside both.
    const struct
    {
        int number;
        const char *channel;
        const char *operation;
    } rows[] = {
        {0, "auto", "add"},   {1, "collect", "remove"}, {2, "tag", "sync_database"},
        {3, "folder", "set"}, {4, "", "update"},        {5, "", ""},
        {-1, "", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(clpbrd::cloudFilesChannelName(row.number), QLatin1String(row.channel)) << row.number;
        EXPECT_EQ(clpbrd::cloudFilesOperationName(row.number), QLatin1String(row.operation)) << row.number;
    }
}

TEST(CloudFilesTaskTest, KeyJoinsChannelNameAndMd5)
{
    CloudFilesTask task;
    task.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    task.channel = clpbrd::CloudFilesChannelCollect;
    task.operation = clpbrd::CloudFilesOperationRemove;
    EXPECT_EQ(task.key(), QStringLiteral("collect_0123456789abcdef0123456789abcdef"));
    // Adding and removing the same item in one channel thus share a key.
    task.operation = clpbrd::CloudFilesOperationAdd;
    EXPECT_EQ(task.key(), QStringLiteral("collect_0123456789abcdef0123456789abcdef"))
        << "the operation is no part";
    // An unknown channel has an empty name but the separator stays, so the key starts with an
    // underscore.
    task.channel = 9;
    EXPECT_EQ(task.key(), QStringLiteral("_0123456789abcdef0123456789abcdef"));
    task.channel = clpbrd::CloudFilesChannelFolder;
    // Placeholders in the md5 must come through untouched, which chained arg() calls could
    // replace.
    task.md5 = QStringLiteral("%1%2");
    EXPECT_EQ(task.key(), QStringLiteral("folder_%1%2")) << "an id is not a format";
    task.channel = clpbrd::CloudFilesChannelAuto;
    task.operation = clpbrd::CloudFilesOperationSyncDatabase;
    task.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(task.key(), QStringLiteral("auto_sync_database_0123456789abcdef0123456789abcdef"))
        << "a database sync is no step of the item's own task";
}

TEST(CloudFilesTaskTest, DescriptionNamesChannelOperationAndMd5)
{
    CloudFilesTask task;
    // The quotes must be escaped in the description, or it would not parse back to the same text.
    task.md5 = QStringLiteral("tag \"one\"");
    task.channel = clpbrd::CloudFilesChannelTag;
    task.operation = clpbrd::CloudFilesOperationSyncDatabase;
    const QJsonObject object = JsonHelper::convertStringToQJson(task.description());
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(object.value(QStringLiteral("channel")).toString(), QStringLiteral("tag"));
    EXPECT_EQ(object.value(QStringLiteral("operation")).toString(), QStringLiteral("sync_database"));
    EXPECT_EQ(object.value(QStringLiteral("md5")).toString(), QStringLiteral("tag \"one\""));
}

TEST(CloudFilesTaskTest, CopiesCarryBothFunctions)
{
    int runs = 0;
    int finished = -1;
    CloudFilesTask task;
    task.run = [&](std::function<void()> onSuccess, std::function<void()>) {
        ++runs;
        onSuccess();
    };
    task.finish = [&](int code) { finished = code; };
    // The lambdas capture by reference, so calls made through the copy still change the locals
    // checked below.
    const CloudFilesTask copy = task;
    bool succeeded = false;
    copy.run([&] { succeeded = true; }, [] {});
    copy.finish(1);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(finished, 1);
}

} // namespace
