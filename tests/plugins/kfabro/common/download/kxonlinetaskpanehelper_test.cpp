#include <gtest/gtest.h>

#include "kxonlinetaskpanehelper.h"

#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

class PlainHelper : public KxOnlineTaskPaneHelper
{
};

TEST(KxOnlineTaskPaneHelper, NewTempFoldersAreFreshUuidsBelowTheTemporaryFolder)
{
    testsupport::TemporaryRoot root;
    PlainHelper helper;
    const QString first = helper.newTempFolder();
    const QString second = helper.newTempFolder();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    const QFileInfo info(QDir::fromNativeSeparators(first));
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(QUuid::fromString(info.fileName()).isNull());
    EXPECT_FALSE(info.fileName().startsWith(QLatin1Char('{')));
    EXPECT_EQ(first, QDir::toNativeSeparators(first));
}

} // namespace
