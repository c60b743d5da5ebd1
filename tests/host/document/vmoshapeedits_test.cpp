/*
 * Edits shapes through their object-model interfaces and checks the outcome on the document's own
 * nodes. The fixture opens a document with one slide holding shapes a and b and keeps pointers to
 * both nodes, so a test can see what a call on an interface did. Edits that a test later undoes
 * run inside a guard that is committed before its scope ends; a single undo then has to restore
 * the earlier state. Interface pointers handed out on the way carry a reference that the receiver
 * releases.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

// The caller owns the result and frees it with SysFreeString. The length is passed in UTF-16
// units, so embedded null characters do not cut the text.
BSTR bstr(const QString &text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<UINT>(text.size()));
}

// Writes through the object model are changes of the document in the open step.
class ShapeEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        document = control::openDocument(QStringLiteral("deck"));
        document->addSlide();
        document->setActiveSlide(0);
        // Shape a covers x from 0 to 50 and b from 100 to 150; the grouping test relies on these
        // positions.
        for (const char *name : {"a", "b"}) {
            auto node = KxShapePtr::create();
            node->name = QLatin1String(name);
            node->geometry = QRectF(name[0] == 'a' ? 0 : 100, 0, 50, 50);
            document->insertShape(0, node);
            nodes.append(node);
        }
        control::setCurrentMainWindow(&window);
    }
    void TearDown() override
    {
        // Members are destroyed only after this, so the window still exists here. The application
        // name is process-wide and would otherwise carry over into the next test.
        control::clearShapeSelection(&window);
        QCoreApplication::setApplicationName(QString());
    }
    // Takes an index from 0, as nodes does, while Item counts from 1. The shape has its own
    // reference, so it outlives the range released here; the caller releases it.
    oldapi::VmoShape *shapeObject(int index)
    {
        oldapi::VmoShapeRange *range = control::createShapeRange(document, {nodes.at(index)});
        oldapi::VmoShape *shape = nullptr;
        range->Item(1, &shape);
        range->Release();
        return shape;
    }

    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
    QList<KxShapePtr> nodes;
};

TEST_F(ShapeEdits, NameGeometryTagsAndFillAreOneUndoableStep)
{
    oldapi::VmoShape *shape = shapeObject(0);
    {
        KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("edit"));
        BSTR name = bstr(QStringLiteral("renamed"));
        EXPECT_EQ(shape->put_Name(name), S_OK);
        SysFreeString(name);
        EXPECT_EQ(shape->put_Left(5), S_OK);
        EXPECT_EQ(shape->put_Width(7), S_OK);
        EXPECT_EQ(shape->put_Visible(0), S_OK);
        oldapi::VmoTags *tags = nullptr;
        ASSERT_EQ(shape->get_Tags(&tags), S_OK);
        BSTR key = bstr(QStringLiteral("maskTag"));
        BSTR value = bstr(QStringLiteral("bgMask"));
        EXPECT_EQ(tags->Add(key, value), S_OK);
        BSTR read = nullptr;
        EXPECT_EQ(tags->Item(key, &read), S_OK);
        EXPECT_EQ(QString::fromUtf16(read, static_cast<int>(SysStringLen(read))), QStringLiteral("bgMask"));
        SysFreeString(read);
        BSTR other = bstr(QStringLiteral("other"));
        // A missing key gives S_FALSE and must still write to read: the string it held was freed
        // after the first lookup, and it is freed again below.
        EXPECT_EQ(tags->Item(other, &read), S_FALSE);
        SysFreeString(read);
        SysFreeString(other);
        SysFreeString(key);
        SysFreeString(value);
        tags->Release();
        oldapi::VmoFillFormat *fill = nullptr;
        ASSERT_EQ(shape->get_Fill(&fill), S_OK);
        IKDrawingFill *drawingFill = nullptr;
        ASSERT_EQ(fill->QueryInterface(IID_IKDrawingFill, reinterpret_cast<void **>(&drawingFill)), S_OK);
        drawing::Fill gradient(khost::codes::DrawingFillGradient);
        EXPECT_EQ(drawingFill->setDrawingFill(gradient), S_OK);
        long type = 0;
        fill->get_Type(&type);
        EXPECT_EQ(type, khost::codes::ObjectFillGradient);
        // From here the node refuses a new fill. The solid fill fails and the gradient set before
        // it stays, which the check after the commit confirms.
        nodes.at(0)->fillWritable = false;
        EXPECT_EQ(drawingFill->setDrawingFill(drawing::Fill(khost::codes::DrawingFillSolid)), E_FAIL);
        drawingFill->Release();
        fill->Release();
        guard.commit();
    }
    const KxShape &node = *nodes.at(0);
    EXPECT_EQ(node.name, QStringLiteral("renamed"));
    // The shape began as (0, 0, 50, 50). Moving the left edge to 5 keeps the width, then the width
    // becomes 7; top and height are untouched.
    EXPECT_EQ(node.geometry, QRectF(5, 0, 7, 50));
    EXPECT_FALSE(node.visible);
    EXPECT_EQ(node.tags.value(QStringLiteral("maskTag")).toString(), QStringLiteral("bgMask"));
    EXPECT_EQ(node.fill.type(), khost::codes::DrawingFillGradient);
    // One undo takes back name, tags and fill together, because the guard joined the writes into
    // one step. The nodes held by the fixture show the old values again.
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(nodes.at(0)->name, QStringLiteral("a"));
    EXPECT_TRUE(nodes.at(0)->tags.isEmpty());
    EXPECT_TRUE(nodes.at(0)->fill.isNull());
    shape->Release();
}

TEST_F(ShapeEdits, SelectAddsOrReplacesAndARangeGroupsItsShapes)
{
    oldapi::VmoShape *a = shapeObject(0);
    oldapi::VmoShape *b = shapeObject(1);
    EXPECT_EQ(a->Select(1), S_OK);
    // Passing 0 keeps a selected and adds b. Had it replaced the selection, only b would be left.
    EXPECT_EQ(b->Select(0), S_OK);
    EXPECT_EQ(control::selectedShapes(&window), nodes);
    EXPECT_EQ(b->Select(0), S_OK);
    EXPECT_EQ(control::selectedShapes(&window), nodes) << "a shape is selected once";

    oldapi::VmoSelection *selection = nullptr;
    IKView *view = nullptr;
    KxApplication::coreApplication()->get_ActiveView(&view);
    view->get_Selection(&selection);
    oldapi::VmoShapeRange *range = nullptr;
    // Taken before the grouping and used again after it: the range goes on listing the two shapes,
    // not the group that now holds them.
    ASSERT_EQ(selection->get_ShapeRange(&range), S_OK);
    oldapi::VmoShape *group = nullptr;
    {
        KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("group"));
        ASSERT_EQ(range->Group(&group), S_OK);
        guard.commit();
    }
    ASSERT_EQ(document->shapes(0).size(), 1);
    EXPECT_EQ(document->shapes(0).first()->members, nodes);
    // The group spans both members: x runs from 0 to the right edge of b at 100 + 50 = 150, and
    // the height stays 50.
    EXPECT_EQ(document->shapes(0).first()->geometry, QRectF(0, 0, 150, 50));
    oldapi::VmoShape *parent = nullptr;
    ASSERT_EQ(a->get_ParentGroup(&parent), S_OK);
    long type = 0;
    parent->get_Type(&type);
    EXPECT_EQ(type, khost::codes::ShapeGroup);
    parent->Release();
    oldapi::VmoShape *none = nullptr;
    EXPECT_EQ(group->get_ParentGroup(&none), E_FAIL);

    IKShapeRangeCore *core = nullptr;
    ASSERT_EQ(range->QueryInterface(IID_IKShapeRangeCore, reinterpret_cast<void **>(&core)), S_OK);
    IKShapeList *list = nullptr;
    ASSERT_EQ(core->getShapeList(IID_IKShapeList, reinterpret_cast<void **>(&list)), S_OK);
    long count = 0;
    list->get_Count(&count);
    EXPECT_EQ(count, 2);
    drawing::IDrawingShape *item = nullptr;
    // This list counts from 0, unlike the range's Item, so with two shapes index 2 is already past
    // the end.
    EXPECT_EQ(list->Item(2, &item), E_INVALIDARG) << "from 0";
    ASSERT_EQ(list->Item(0, &item), S_OK);
    EXPECT_EQ(static_cast<drawing::AbstractShape *>(item)->bounds(), QRectF(0, 0, 1000, 1000));
    item->Release();
    list->Release();
    core->Release();

    short flag = 1;
    EXPECT_EQ(selection->get_HasChildShapeRange(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(selection->Unselect(), S_OK);
    EXPECT_TRUE(control::selectedShapes(&window).isEmpty());

    // Undo puts both shapes back on the slide in their old order. The group object is still
    // referenced and is released only afterwards.
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(document->shapes(0), nodes) << "the group is undone";
    group->Release();
    range->Release();
    selection->Release();
    view->Release();
    a->Release();
    b->Release();
}

TEST_F(ShapeEdits, AWordProcessorOptionOfZeroIsCleared)
{
    oldapi::VmoShape *a = shapeObject(0);
    zolqapi::Shape *face = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_ZolqShape, reinterpret_cast<void **>(&face)), S_OK);
    long value = -1;
    EXPECT_EQ(face->get_Option(4, &value), S_OK);
    EXPECT_EQ(value, 0);
    face->put_Option(4, 1);
    face->get_Option(4, &value);
    EXPECT_EQ(value, 1);
    face->put_Option(4, 0);
    // Writing 0 removes the entry instead of storing a zero. Reading an option that is not set
    // gives 0 as well, so callers see no difference.
    EXPECT_TRUE(nodes.at(0)->options.isEmpty());
    face->Release();
    a->Release();
}

} // namespace
