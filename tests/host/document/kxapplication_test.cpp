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

TEST(FindRelativeMainWindow, TheWindowAboveElseTheCurrentOne)
{
    KxMainWindow current;
    KxMainWindow owner;
    QObject inside(&owner);
    QObject child(&inside);
    QObject loose;
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&loose), nullptr);
    control::setCurrentMainWindow(&current);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&child), &owner);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(&loose), &current);
    EXPECT_EQ(KxApplication::findRelativeMainWindowX(nullptr), &current);
    control::setCurrentMainWindow(nullptr);
}

} // namespace
