/*
 * Checks the static lookups of KxApplication against a host that the control functions steer:
 * which window is current, whether its active document is shared, which tool classifies a shape
 * and which window an object lies in. Each test sets the host's state, then reads it back through
 * the application. The current window is global state, so the window tests either destroy the
 * window they made current or reset it.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

namespace control = khost::control;

namespace {

TEST(KxApplication, TheMainWindowTellsWhetherItsDocumentIsShared)
{
    EXPECT_EQ(KxApplication::currentMainWindow(), nullptr);
    KCoreApplication app;
    {
        // The inner scope destroys the window while the application still lives, so the last check
        // sees the effect of the window's end alone.
        KxMainWindow window;
        control::setCurrentMainWindow(&window);
        EXPECT_EQ(KxApplication::currentMainWindow(), &window);
        EXPECT_FALSE(window.getActiveDocIsCoop()) << "no document";
        KxDocument *document = control::openDocument(QStringLiteral("a.docx"));
        EXPECT_FALSE(window.getActiveDocIsCoop());
        document->setCoop(true);
        EXPECT_TRUE(window.getActiveDocIsCoop());
        control::openDocument(QStringLiteral("b.docx"));
        EXPECT_FALSE(window.getActiveDocIsCoop()) << "another document is active";
    }
    EXPECT_EQ(KxApplication::currentMainWindow(), nullptr) << "a destroyed window is not current";
}

TEST(KxApplication, TheBeautifyToolClassifiesStandInShapes)
{
    IAiBeautifyTool *tool = KxApplication::getAiBeautifyTool();
    ASSERT_NE(tool, nullptr);
    IAiShapeClassifier *classifier = tool->shapeClassifier();
    ASSERT_NE(classifier, nullptr);
    control::ShapeSpec spec;
    spec.name = QStringLiteral("pic");
    // The classifier is expected to hand this back as the kind, and the name as the detail.
    spec.aiClass = QStringLiteral("creativeCrop");
    oldapi::VmoShapeRange *range = control::createShapeRange({spec});
    oldapi::VmoShape *shape = nullptr;
    ASSERT_EQ(range->Item(1, &shape), S_OK);
    QString kind;
    QString detail;
    EXPECT_TRUE(classifier->classify(shape, kind, detail));
    EXPECT_EQ(kind, QStringLiteral("creativeCrop"));
    EXPECT_EQ(detail, QStringLiteral("pic"));
    shape->Release();
    range->Release();

    control::setAiBeautifyToolAvailable(false);
    EXPECT_EQ(KxApplication::getAiBeautifyTool(), nullptr);
}

// Callers that want the current window when the object lies in none fall back
// themselves: the active-window test must fail for a page in no window.
TEST(FindRelativeMainWindow, TheWindowAboveAndNeverTheCurrentOne)
{
    KxMainWindow current;
    KxMainWindow owner;
    QObject inside(&owner);
    // Two levels below owner, so the search must climb past a parent that is no window.
    QObject child(&inside);
    QObject loose;
    control::setCurrentMainWindow(&current);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&child), &owner);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&loose), nullptr);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(nullptr), nullptr);
    control::setCurrentMainWindow(nullptr);
}

} // namespace
