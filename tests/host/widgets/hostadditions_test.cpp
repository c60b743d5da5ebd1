// What the host gives the service's windows besides its widgets: the skin's
// switch signal, hints and icons, rounded outlines, the suite's folders and
// version, and the document model's activation signal.
#include <gtest/gtest.h>

#include "testsupport.h"

#include <kappskin.h>
#include <kcoreapplication.h>
#include <khost/control/app.h>
#include <khost/control/base.h>
#include <khost/control/document.h>
#include <krt/krt.h>
#include <kxdocument.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Theme values and the skin's availability are set through free functions and would outlast a
// test, so teardown puts both back. The skin's name is not among them; a test that changes it
// resets it itself.
class HostAdditionsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        khost::control::clearSkinTheme();
        khost::control::setSkinAvailable(true);
    }
    testsupport::TemporaryRoot root;
};

// The mask has one bit for each corner, clockwise from the top left: 1, 2, 4 and 8. So 3 rounds
// both top corners and 15 all four. The flags follow the same order.
struct CornerCase
{
    const char *name;
    int mask;
    bool topLeft, topRight, bottomRight, bottomLeft; // rounded
};

class BoundPathTest : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P(BoundPathTest, OnlyTheCornersOfTheMaskAreRounded)
{
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath path = KDrawHelper::getBoundPath(rect, 10, GetParam().mask);
    // A point just inside a corner lies outside a rounded corner.
    const QPointF corners[] = {{0.5, 0.5}, {99.5, 0.5}, {99.5, 59.5}, {0.5, 59.5}};
    // Must keep the order of the points above, since the loop pairs them by index.
    const bool rounded[] = {GetParam().topLeft, GetParam().topRight, GetParam().bottomRight, GetParam().bottomLeft};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(path.contains(corners[i]), !rounded[i]) << "corner " << i;
    // The middle must be inside whatever the mask, so the path is a filled outline and not just
    // the corner arcs.
    EXPECT_TRUE(path.contains(QPointF(50, 30)));
    // Rounding may cut corners off but must not shrink the outline; each side still reaches its
    // edge.
    EXPECT_EQ(path.boundingRect(), rect);
}

INSTANTIATE_TEST_SUITE_P(Masks, BoundPathTest,
                         ::testing::Values(CornerCase{"None", 0, false, false, false, false},
                                           CornerCase{"All", 15, true, true, true, true},
                                           CornerCase{"TopLeft", 1, true, false, false, false},
                                           CornerCase{"TopRight", 2, false, true, false, false},
                                           CornerCase{"BottomRight", 4, false, false, true, false},
                                           CornerCase{"BottomLeft", 8, false, false, false, true},
                                           CornerCase{"Top", 3, true, true, false, false}),
                         [](const ::testing::TestParamInfo<CornerCase> &info) { return std::string(info.param.name); });

// The shorter side is 20, so a radius of 50 is cut to 10. The top edge then still runs straight
// from x = 10 to x = 30, which is why the point at (20, 1) is inside.
TEST(BoundPathRadiusTest, ARadiusBeyondHalfTheShorterSideIsCut)
{
    const QPainterPath path = KDrawHelper::getBoundPath(QRectF(0, 0, 40, 20), 50, 15);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 40, 20));
    EXPECT_TRUE(path.contains(QPointF(20, 10)));
    EXPECT_TRUE(path.contains(QPointF(20, 1))) << "the top edge between the rounded ends stays";
}

TEST_F(HostAdditionsTest, HintsComeFromTheThemeWithTheDefaultForAMissingOrUnusableValue)
{
    // Nothing is set yet, so the default comes back. The 7 differs from the value set next, which
    // keeps the two apart.
    EXPECT_EQ(KDrawHelper::getHintFromTheme("FabroBaseConfig", "is-dark-skin", 7), 7);
    khost::control::setSkinThemeValue("FabroBaseConfig", "is-dark-skin", "1");
    EXPECT_EQ(KDrawHelper::getHintFromTheme("FabroBaseConfig", "is-dark-skin", 0), 1);
    // Text that is not a number counts as unusable and gives the default, as a missing value does.
    khost::control::setSkinThemeValue("FabroBaseConfig", "is-dark-skin", "dark");
    EXPECT_EQ(KDrawHelper::getHintFromTheme("FabroBaseConfig", "is-dark-skin", 0), 0);
    khost::control::setSkinThemeValue("FabroBaseConfig", "is-dark-skin", "1");
    khost::control::setSkinAvailable(false);
    // The theme still holds a usable "1", but without an available skin it is not consulted: the
    // result is the default 3.
    EXPECT_EQ(KDrawHelper::getHintFromTheme("FabroBaseConfig", "is-dark-skin", 3), 3);
}

TEST_F(HostAdditionsTest, ASkinSwitchIsAnnouncedAfterTheNameChanged)
{
    KAppSkin *skin = KApplication::skin();
    ASSERT_NE(skin, nullptr);
    QString seen;
    // The name is read inside the slot, so a signal sent before the change would leave the old
    // name in seen.
    QObject::connect(skin, &KAppSkin::skinChanged, [&] { seen = skin->getCurSkinName(); });
    khost::control::changeSkin("dark");
    EXPECT_EQ(seen, "dark");
    // The fixture's teardown does not reset the name, so it is done here.
    khost::control::setSkinName("");
}

TEST_F(HostAdditionsTest, IconsAreLoadedFromReadablePicturesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString png = folder.filePath("close.png");
    ASSERT_TRUE(picture.save(png));
    QFile text(folder.filePath("close.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    // Closed before loading, so that the text is really in the file and the icon fails for its
    // content, not for being empty.
    text.close();

    // The one good picture shows that the null icons below come from their input and not from a
    // loader that always fails.
    EXPECT_FALSE(KApplication::loadIcon(png).isNull());
    EXPECT_TRUE(KApplication::loadIcon(folder.filePath("close.txt")).isNull());
    EXPECT_TRUE(KApplication::loadIcon(folder.filePath("missing.png")).isNull());
    EXPECT_TRUE(KApplication::loadIcon(folder.path()).isNull()) << "a folder";
    EXPECT_TRUE(KApplication::loadIcon(QString()).isNull());
}

TEST_F(HostAdditionsTest, TheVarnexHomeAndTheVersionComeFromTheProfile)
{
    const QString home = krt::dirs::varnexHome();
    // The temporary folder may be reached through a symbolic link, so the home may begin with
    // either the resolved or the plain path.
    EXPECT_TRUE(home.startsWith(QDir(root.path()).canonicalPath()) || home.startsWith(root.path())) << home.toStdString();
    EXPECT_TRUE(QDir(home).exists());
    EXPECT_EQ(krt::info::version(), "12.1.0.17");
    khost::control::setSuiteVersion("12.2.0.1");
    // The new version shows on the very next call, so the value must not be kept from the first
    // one.
    EXPECT_EQ(krt::info::version(), "12.2.0.1");
}

TEST_F(HostAdditionsTest, TheCoreApplicationTellsWhichDocumentBecameActive)
{
    KCoreApplication app;
    QStringList activated;
    // Connected before any document is opened, because opening one already activates it.
    QObject::connect(&app, &KCoreApplication::documentActivated, [&](const QString &id) { activated << id; });
    KxDocument *first = khost::control::openDocument("first");
    KxDocument *second = khost::control::openDocument("second");
    ASSERT_TRUE(first && second);
    // The ids have to differ, or the list compared below could not tell which document was
    // activated.
    EXPECT_NE(first->docId(), second->docId());
    khost::control::activateDocument(second);
    khost::control::activateDocument(first);
    // Opening gives the first two entries. Activating the second document adds none, as it is
    // already active, and going back to the first adds the third.
    EXPECT_EQ(activated, (QStringList{first->docId(), second->docId(), first->docId()}))
        << "activating the active document again is no change";
    // This closes the active document while the second is still open. The second does not take
    // over by itself, so the count stays at 3.
    khost::control::closeDocument(first);
    EXPECT_EQ(activated.size(), 3) << "no document is active: nothing to tell";
}

} // namespace
