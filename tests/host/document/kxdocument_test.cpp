/*
 * Checks KxDocument, the model behind the host's documents: which one is active, its named values,
 * its kind, its cells and its shapes. The tests open documents through control and mostly read the
 * model directly; the last one goes through the window's view and selection objects and compares
 * them with the model. A document takes its kind from the application name in force, so that name
 * is set before opening. It is global to the process and is cleared again by each test that sets
 * it.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

TEST(KxDocument, TheActiveDocumentFollowsOpeningActivatingAndClosing)
{
    EXPECT_EQ(control::openDocument(QStringLiteral("none")), nullptr); // no core application
    KCoreApplication app;
    EXPECT_EQ(app.activeDocument(), nullptr);
    KxDocument *first = control::openDocument(QStringLiteral("a.docx"));
    KxDocument *second = control::openDocument(QStringLiteral("b.docx"));
    EXPECT_EQ(app.activeDocument(), second);
    control::activateDocument(first);
    EXPECT_EQ(app.activeDocument(), first);
    // Closing a document that is not active leaves the active one alone; closing the last one
    // leaves none.
    control::closeDocument(second);
    EXPECT_EQ(app.activeDocument(), first);
    control::closeDocument(first);
    EXPECT_EQ(app.activeDocument(), nullptr);
}

TEST(KxDocument, NamedValuesKeepTheirOrderAndTheFirstOfANameIsReplaced)
{
    KCoreApplication app;
    KxDocument *document = control::openDocument(QStringLiteral("t.docx"));
    document->setNamedValue(QStringLiteral("ICV"), QStringLiteral("1"));
    document->setNamedValue(QStringLiteral("Count"), 3, KxDocument::TypeInteger);
    // Overwrites the value in the slot of the first ICV, so the list stays at two entries with ICV
    // still before Count.
    document->setNamedValue(QStringLiteral("ICV"), QStringLiteral("2"));
    const auto values = document->namedValues();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].name, QStringLiteral("ICV"));
    EXPECT_EQ(values[0].value.toString(), QStringLiteral("2"));
    EXPECT_EQ(values[1].type, static_cast<int>(KxDocument::TypeInteger));
}

TEST(KxDocument, TheKindFollowsTheRunningApplication)
{
    KCoreApplication app;
    // The name is matched with its case: "vyp" gives a presentation, while "Vyp" falls through to
    // Other.
    const struct
    {
        const char *appName;
        KxDocument::Kind kind;
    } cases[] = {{"zolq", KxDocument::Text}, {"qir", KxDocument::Workbook}, {"vyp", KxDocument::Presentation},
                 {"Vyp", KxDocument::Other}, {"", KxDocument::Other}};
    for (const auto &c : cases) {
        QCoreApplication::setApplicationName(QLatin1String(c.appName));
        EXPECT_EQ(control::openDocument(QStringLiteral("d"))->kind(), c.kind) << c.appName;
    }
    QCoreApplication::setApplicationName(QString());
}

TEST(KxDocument, AWorkbookHasCellsFromOneAndAUsedRange)
{
    KCoreApplication app;
    QCoreApplication::setApplicationName(QStringLiteral("qir"));
    KxDocument *book = control::openDocument(QStringLiteral("b.xlsx"));
    // Cleared straight after opening; the checks below show that the workbook keeps its sheet
    // without the name.
    QCoreApplication::setApplicationName(QString());
    ASSERT_EQ(book->worksheets().size(), 1);
    EXPECT_FALSE(book->setCell(0, 0, 1, {1, {}})) << "rows count from 1";
    EXPECT_FALSE(book->setCell(1, 1, 1, {1, {}})) << "no second sheet";
    EXPECT_TRUE(book->setCell(0, 2, 3, {QStringLiteral("x"), {}}));
    EXPECT_TRUE(book->setCell(0, 5, 2, {{}, QStringLiteral("=A1")}));
    // QPoint takes the column first, setCell the row: the cells at row 2, column 3 and row 5,
    // column 2 span columns 2 to 3 and rows 2 to 5. The refused calls above leave no trace in the
    // range.
    EXPECT_EQ(book->worksheets().first().usedRange(), QRect(QPoint(2, 2), QPoint(3, 5)));
}

TEST(KxDocument, ShapesSelectedThroughTheWindowAreTheDocumentsOwn)
{
    KCoreApplication app;
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    KxDocument *document = control::openDocument(QStringLiteral("t.docx"));
    QCoreApplication::setApplicationName(QString());
    auto shape = KxShapePtr::create();
    shape->name = QStringLiteral("box");
    shape->type = khost::codes::ShapeTextBox;
    shape->paragraphs = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    ASSERT_TRUE(document->insertShape(0, shape));
    EXPECT_GT(shape->id, 0);
    EXPECT_EQ(document->shapeById(shape->id), shape);

    KxMainWindow window;
    control::selectModelShapes(&window, document, {shape});
    EXPECT_EQ(control::selectedShapes(&window), QList<KxShapePtr>{shape});
    IKView *view = nullptr;
    ASSERT_EQ(window.coreWindow()->get_ActiveView(&view), S_OK);
    oldapi::VmoSelection *selection = nullptr;
    ASSERT_EQ(view->get_Selection(&selection), S_OK);
    long type = 0;
    ASSERT_EQ(selection->get_Type(&type), S_OK);
    // The kind sits in the upper bits of the type. The cast to unsigned comes before the shift so
    // that a set top bit isn't spread as a sign.
    EXPECT_EQ(static_cast<unsigned>(type) >> khost::codes::SelectionKindShift, khost::codes::SelectionKindShapes);
    oldapi::VmoShapeRange *range = nullptr;
    ASSERT_EQ(selection->get_ShapeRange(&range), S_OK);
    oldapi::VmoShape *item = nullptr;
    EXPECT_EQ(range->Item(0, &item), E_INVALIDARG) << "items count from 1";
    ASSERT_EQ(range->Item(1, &item), S_OK);
    long id = 0;
    item->get_Id(&id);
    EXPECT_EQ(id, shape->id);

    // The selection object got earlier is asked again and must report the text now selected, not
    // the shapes it held at first.
    control::selectText(&window, QStringLiteral("hello"));
    ASSERT_EQ(selection->get_Type(&type), S_OK);
    EXPECT_EQ(static_cast<unsigned>(type) >> khost::codes::SelectionKindShift, khost::codes::SelectionKindText);
    // Flags share the value with the kind, so they are tested on the unshifted type.
    EXPECT_TRUE(type & khost::codes::SelectionTextFlag);
    oldapi::VmoTextRange *text = nullptr;
    ASSERT_EQ(selection->get_TextRange(&text), S_OK);
    BSTR value = nullptr;
    text->get_Text(&value);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(value)), QStringLiteral("hello"));
    // The text handed out belongs to the caller, who frees it after copying.
    SysFreeString(value);
    text->Release();
    item->Release();
    range->Release();
    selection->Release();
    view->Release();
}

} // namespace
