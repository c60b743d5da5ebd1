/*
 * Checks what shape ranges, shapes, text frames and a window's selection answer when called as COM
 * objects. Test shapes are described by plain specs, turned into a range or put into a window's
 * selection, and then read back through the interfaces. Each successful call that hands out an
 * object adds a reference the test must release, and several tests end by requiring the count of
 * live shape objects to be zero. Failed calls are checked too, some of them for the null they
 * leave in the out pointer.
 */
#include <gtest/gtest.h>

#include <khost/control.h>
#include <kxapplication.h>
#include <vmoshapes.h>

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace control = khost::control;

namespace {

// Takes ownership: the text is copied by its stored length and the BSTR is freed, so the argument
// must not be used afterwards. A null BSTR has length 0 and gives an empty string.
QString textOf(BSTR text)
{
    const QString result = QString::fromUtf16(text, static_cast<int>(SysStringLen(text)));
    SysFreeString(text);
    return result;
}

TEST(VmoShapes, ARangeHandsOutItsShapesWithTheirFacts)
{
    control::ShapeSpec box;
    box.name = QStringLiteral("box");
    box.width = 120;
    box.height = 80;
    box.fillType = 3;
    box.drawingKind = 100;
    control::ShapeSpec second;
    second.name = QStringLiteral("second");
    oldapi::VmoShapeRange *range = control::createShapeRange({box, second});
    long count = 0;
    ASSERT_EQ(range->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    oldapi::VmoShape *shape = nullptr;
    EXPECT_EQ(range->Item(0, &shape), E_INVALIDARG) << "items count from 1";
    EXPECT_EQ(range->Item(3, &shape), E_INVALIDARG);
    ASSERT_EQ(range->Item(1, &shape), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(shape->get_Name(&name), S_OK);
    EXPECT_EQ(textOf(name), QStringLiteral("box"));
    float width = 0;
    float height = 0;
    EXPECT_EQ(shape->get_Width(&width), S_OK);
    EXPECT_EQ(shape->get_Height(&height), S_OK);
    EXPECT_EQ(width, 120.0f);
    EXPECT_EQ(height, 80.0f);
    oldapi::VmoFillFormat *fill = nullptr;
    ASSERT_EQ(shape->get_Fill(&fill), S_OK);
    // Starts at a value the spec does not use, so the check for 3 passes only if the call wrote
    // its result.
    long fillType = -2;
    EXPECT_EQ(fill->get_Type(&fillType), S_OK);
    EXPECT_EQ(fillType, 3);
    fill->Release();
    oldapi::VmoGroupShapes *items = nullptr;
    EXPECT_EQ(shape->get_GroupItems(&items), E_FAIL) << "not a group";

    // The drawing shape behind it, through the core-object access.
    IKCoreObject *access = nullptr;
    ASSERT_EQ(shape->QueryInterface(IID_IKCoreObject, reinterpret_cast<void **>(&access)), S_OK);
    void *face = nullptr;
    EXPECT_EQ(access->getCoreObject(IID_IUnknown, &face), E_NOINTERFACE);
    ASSERT_EQ(access->getCoreObject(IID_IDrawingShape, &face), S_OK);
    // A void pointer must first be cast to the very type that was asked for, IDrawingShape. Only
    // then can the cast down to AbstractShape adjust the address if the base does not sit at its
    // start.
    auto *drawingShape = static_cast<drawing::AbstractShape *>(static_cast<drawing::IDrawingShape *>(face));
    EXPECT_FALSE(drawingShape->isGroup());
    EXPECT_EQ(drawingShape->shapeKind(), 100);
    drawingShape->Release();
    access->Release();
    shape->Release();
    range->Release();
    // The count takes no range or window, so it covers all that are alive. An object leaked by one
    // test would therefore also upset later tests in the same process.
    EXPECT_EQ(control::liveShapeObjects(), 0) << "every reference handed out was released";
}

TEST(VmoShapes, TextFramesAnswerInBothForms)
{
    control::ShapeSpec withText;
    withText.text = QStringLiteral("hello");
    control::ShapeSpec unreadable;
    unreadable.textReadable = false;
    oldapi::VmoShapeRange *range = control::createShapeRange({withText});

    oldapi::VmoTextFrame *frame = nullptr;
    ASSERT_EQ(range->get_TextFrame(&frame), S_OK);
    long triState = 0;
    EXPECT_EQ(frame->get_HasText(&triState), S_OK);
    // This form reports true as -1 in a long. The other interface, further down, answers in a
    // short and is only required to be nonzero.
    EXPECT_EQ(triState, -1);
    oldapi::VmoTextRange *text = nullptr;
    ASSERT_EQ(frame->get_TextRange(&text), S_OK);
    BSTR value = nullptr;
    ASSERT_EQ(text->get_Text(&value), S_OK);
    EXPECT_EQ(textOf(value), QStringLiteral("hello"));
    text->Release();
    frame->Release();

    zolqapi::Shape *zolqShape = nullptr;
    ASSERT_EQ(range->QueryInterface(IID_ZolqShape, reinterpret_cast<void **>(&zolqShape)), S_OK);
    zolqapi::TextFrame *zolqFrame = nullptr;
    ASSERT_EQ(zolqShape->get_TextFrame(&zolqFrame), S_OK);
    short flag = 0;
    EXPECT_EQ(zolqFrame->get_HasText(&flag), S_OK);
    EXPECT_NE(flag, 0);
    zolqFrame->Release();
    zolqShape->Release();
    range->Release();

    oldapi::VmoShapeRange *broken = control::createShapeRange({unreadable});
    EXPECT_EQ(broken->get_TextFrame(&frame), E_FAIL);
    // The pointer still held the frame released earlier, so this shows that the failing call
    // itself cleared it.
    EXPECT_EQ(frame, nullptr);
    broken->Release();
    oldapi::VmoShapeRange *empty = control::createShapeRange({});
    EXPECT_EQ(empty->get_TextFrame(&frame), E_FAIL);
    // The range with one shape answered this interface above; with no shape to stand for, the same
    // request is refused.
    EXPECT_EQ(empty->QueryInterface(IID_ZolqShape, reinterpret_cast<void **>(&zolqShape)), E_NOINTERFACE);
    empty->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

TEST(VmoShapes, AGroupListsItsMembers)
{
    control::ShapeSpec member;
    member.type = 13;
    control::ShapeSpec group;
    group.type = 6;
    group.members = {control::ShapeSpec(), member};
    oldapi::VmoShapeRange *range = control::createShapeRange({group});
    oldapi::VmoShape *shape = nullptr;
    ASSERT_EQ(range->Item(1, &shape), S_OK);
    oldapi::VmoGroupShapes *items = nullptr;
    ASSERT_EQ(shape->get_GroupItems(&items), S_OK);
    long count = 0;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    oldapi::VmoShape *second = nullptr;
    // Members count from 1, so index 2 is the last of the two. It is the one given type 13, which
    // shows that the order of the spec is kept.
    ASSERT_EQ(items->Item(2, &second), S_OK);
    long type = 0;
    EXPECT_EQ(second->get_Type(&type), S_OK);
    EXPECT_EQ(type, 13);
    second->Release();
    items->Release();
    shape->Release();
    range->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

TEST(VmoShapes, TheRangePointerTypeIsKnownUnderBothNames)
{
    const int id = qMetaTypeId<oldapi::VmoShapeRange *>();
    // Lookup by string does not resolve namespaces: the two spellings are separate names to Qt.
    // Both must lead to the same id, or code using one spelling would not match values registered
    // under the other.
    EXPECT_EQ(QMetaType::type("oldapi::VmoShapeRange*"), id);
    EXPECT_EQ(QMetaType::type("VmoShapeRange*"), id);
}

// The window's selection through its core window and active view, with one reference.
oldapi::VmoSelection *selectionOf(KxMainWindow &window)
{
    IKView *view = nullptr;
    EXPECT_EQ(window.coreWindow()->get_ActiveView(&view), S_OK);
    // ASSERT macros need a function returning void, so this helper records the failure with EXPECT
    // and returns null to avoid calling through a null view.
    if (!view)
        return nullptr;
    oldapi::VmoSelection *selection = nullptr;
    EXPECT_EQ(view->get_Selection(&selection), S_OK);
    view->Release();
    return selection;
}

// The names of the selection's shapes; "(none)" when it has no shape range.
QStringList selectedNames(KxMainWindow &window)
{
    oldapi::VmoSelection *selection = selectionOf(window);
    // Keeps three outcomes apart: no selection object, a selection without a range, and a range
    // without shapes, which gives an empty list.
    if (!selection)
        return {QStringLiteral("(no selection)")};
    oldapi::VmoShapeRange *range = nullptr;
    QStringList names;
    if (FAILED(selection->get_ShapeRange(&range))) {
        EXPECT_EQ(range, nullptr);
        names.append(QStringLiteral("(none)"));
    } else {
        // If the count cannot be read, -1 keeps the loop from running.
        long count = -1;
        EXPECT_EQ(range->get_Count(&count), S_OK);
        for (long index = 1; index <= count; ++index) {
            oldapi::VmoShape *shape = nullptr;
            EXPECT_EQ(range->Item(index, &shape), S_OK);
            BSTR name = nullptr;
            shape->get_Name(&name);
            names.append(textOf(name));
            shape->Release();
        }
        range->Release();
    }
    selection->Release();
    return names;
}

TEST(VmoShapes, AWindowsViewSelectsWhatTheControlSelects)
{
    {
        // The window lives in an inner block so that it is destroyed before the final count of
        // live objects.
        KxMainWindow window;
        ASSERT_NE(window.coreWindow(), nullptr);
        EXPECT_EQ(selectedNames(window), QStringList{QStringLiteral("(none)")})
            << "a new window selects no shapes";

        control::ShapeSpec a;
        a.name = QStringLiteral("a");
        control::ShapeSpec b;
        b.name = QStringLiteral("b");
        control::selectShapes(&window, {a, b});
        EXPECT_EQ(selectedNames(window), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        control::selectShapes(&window, {b});
        EXPECT_EQ(selectedNames(window), QStringList{QStringLiteral("b")});
        // The first range and its two shapes made three objects. Had they stayed alive beside the
        // new range and its one shape, the count would be 5.
        EXPECT_EQ(control::liveShapeObjects(), 2) << "the replaced range is released: one range, one shape";
        control::selectShapes(&window, {});
        EXPECT_EQ(selectedNames(window), QStringList()) << "an empty range";
        control::selectShapes(&window, {a});
        control::clearShapeSelection(&window);
        EXPECT_EQ(selectedNames(window), QStringList{QStringLiteral("(none)")});
        // Leaves a shape selected on purpose: the zero count after the block then depends on the
        // window letting go of its selection when destroyed.
        control::selectShapes(&window, {a});

        // The faces answer their interfaces as COM objects do.
        IKView *view = nullptr;
        EXPECT_EQ(window.coreWindow()->QueryInterface(IID_IKView, reinterpret_cast<void **>(&view)), S_OK);
        ASSERT_NE(view, nullptr);
        oldapi::VmoSelection *selection = nullptr;
        ASSERT_EQ(view->get_Selection(&selection), S_OK);
        void *object = nullptr;
        EXPECT_EQ(selection->QueryInterface(IID_VmoSelection, &object), S_OK);
        EXPECT_EQ(object, selection);
        // The query returned the same object but added a reference, which needs its own release
        // besides the one for selection.
        static_cast<oldapi::VmoSelection *>(object)->Release();
        EXPECT_EQ(selection->QueryInterface(IID_VmoShapeRange, &object), E_NOINTERFACE);
        // The variable still held the selection's address, so a refused query must overwrite it
        // with null.
        EXPECT_EQ(object, nullptr);
        selection->Release();
        EXPECT_EQ(view->get_Selection(nullptr), E_POINTER);
        view->Release();
    }
    EXPECT_EQ(control::liveShapeObjects(), 0) << "the window releases what its view selected";
}

} // namespace
