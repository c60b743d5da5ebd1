#include <gtest/gtest.h>

#include "kxonlinetaskpanehelper.h"

#include "testsupport.h"

#include <khost/control.h>
#include <kxapplication.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace control = khost::control;

namespace {

class PlainHelper : public KxOnlineTaskPaneHelper
{
};

TEST(KxOnlineTaskPaneHelper, NewTempFoldersAreFreshUuidsBelowTheTemporaryFolder)
{
    testsupport::TemporaryRoot root;
    PlainHelper helper;
    const QString first = helper.createUniqueTempDir();
    const QString second = helper.createUniqueTempDir();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    const QFileInfo info(QDir::fromNativeSeparators(first));
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(QUuid::fromString(info.fileName()).isNull());
    EXPECT_FALSE(info.fileName().startsWith(QLatin1Char('{')));
    EXPECT_EQ(first, QDir::toNativeSeparators(first));
    // Private to the user: others may neither list nor enter it.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(info.permissions().testFlag(QFile::WriteOwner));
    EXPECT_FALSE(createUniqueTempFolder().isEmpty());
}

control::ShapeSpec shapeNamed(const char *name)
{
    control::ShapeSpec spec;
    spec.name = QString::fromUtf8(name);
    return spec;
}

TEST(KxOnlineTaskPaneHelper, AMaskShapeIsTheOnlySelectedShapeNamedNormalMask)
{
    struct Case
    {
        const char *what;
        bool shapesSelected;
        QList<control::ShapeSpec> shapes;
        bool mask;
    };
    const Case cases[] = {
        {"no shapes selected", false, {}, false},
        {"an empty range", true, {}, false},
        {"the bare name", true, {shapeNamed("normalMask")}, true},
        {"the name up to its first underscore", true, {shapeNamed("normalMask_3_x")}, true},
        {"another name", true, {shapeNamed("picture_1")}, false},
        {"a longer first part", true, {shapeNamed("normalMasks_1")}, false},
        {"case matters", true, {shapeNamed("NormalMask_1")}, false},
        {"an underscore first", true, {shapeNamed("_normalMask")}, false},
        {"two mask shapes", true, {shapeNamed("normalMask_1"), shapeNamed("normalMask_2")}, false},
    };
    PlainHelper helper;
    KxMainWindow window;
    EXPECT_FALSE(helper.isSelectionMask()) << "no current main window";
    control::setCurrentMainWindow(&window);
    // The same base answer in the word processor and the spreadsheet, which keep it.
    for (const char *app : {"zolq", "qir"}) {
        QCoreApplication::setApplicationName(QLatin1String(app));
        for (const Case &c : cases) {
            if (c.shapesSelected)
                control::selectShapes(&window, c.shapes);
            else
                control::clearShapeSelection(&window);
            EXPECT_EQ(helper.isSelectionMask(), c.mask) << app << ": " << c.what;
            EXPECT_EQ(control::liveShapeObjects(), c.shapesSelected ? 1 + c.shapes.size() : 0)
                << app << ": " << c.what << ": nothing of the selection is kept";
        }
    }
    control::selectShapes(&window, {shapeNamed("normalMask")});
    KxMainWindow other;
    control::setCurrentMainWindow(&other);
    EXPECT_FALSE(helper.isSelectionMask()) << "only the current main window's selection counts";
    control::setCurrentMainWindow(nullptr);
    QCoreApplication::setApplicationName(QString());
}

} // namespace
