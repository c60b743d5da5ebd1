/*
 * Tests what a caller reaches from the core application: the object factory, text ranges and
 * selections, the recent file list, shape creation, slide sizes and the position of a shape. State
 * is set on the KxDocument and read back through view, document or factory objects, with the
 * refused calls checked as closely as the good ones. Some faces depend on the active document, so
 * two tests open one of another kind and expect E_NOINTERFACE from objects they already hold.
 * Writes grouped by a KFormatTransGuard become one undo step when committed and are rolled back
 * when the guard ends without a commit.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxobjectfactory.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

// Takes over the BSTR and frees it, so it can be called only once for each text received. The
// length comes from the BSTR itself and not from a search for a terminator.
QString fromBstr(BSTR text)
{
    const QString value = QString::fromUtf16(reinterpret_cast<const char16_t *>(text), static_cast<int>(SysStringLen(text)));
    SysFreeString(text);
    return value;
}

class ObjectModelTest : public ::testing::Test
{
protected:
    // The name must be in force before the document is opened, as it decides the document's kind
    // and with it the faces offered later.
    void open(const char *application)
    {
        QCoreApplication::setApplicationName(QLatin1String(application));
        document = control::openDocument(QStringLiteral("doc"));
        control::setCurrentMainWindow(&window);
    }
    // The current window needs no reset here, because a window stops being current when it is
    // destroyed. The selection is cleared while window and application are both still alive.
    void TearDown() override
    {
        control::clearShapeSelection(&window);
        QCoreApplication::setApplicationName(QString());
    }
    // Each call hands out a reference of its own that the test must release.
    IKView *view()
    {
        IKView *activeView = nullptr;
        KxApplication::coreApplication()->get_ActiveView(&activeView);
        return activeView;
    }
    IKDocument *documentObject()
    {
        IKDocument *object = nullptr;
        KxApplication::coreApplication()->get_ActiveDocument(&object);
        return object;
    }

    // Declared before the window so that it is built first and destroyed last.
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
};

TEST_F(ObjectModelTest, FactoryRangesReadTheTextBetweenPositions)
{
    open("zolq");
    document->setParagraphs({{QStringLiteral("Title"), 1}, {QStringLiteral("Body"), 0}});
    IKObjectFactory *factory = nullptr;
    ASSERT_EQ(KxApplication::coreApplication()->get_ObjectFactory(&factory), S_OK);
    IKRangeFactory *ranges = nullptr;
    // The kind code selects what is made, the interface id how it is returned. A known kind with
    // an unsuited id gives E_NOINTERFACE, an unknown kind E_NOTIMPL, as the next two calls show.
    ASSERT_EQ(factory->CreateObject(khost::codes::FactoryRange, IID_IKRangeFactory, reinterpret_cast<void **>(&ranges)), S_OK);
    void *none = nullptr;
    EXPECT_EQ(factory->CreateObject(khost::codes::FactoryRange, IID_VmoShape, &none), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateObject(8, IID_IKRangeFactory, &none), E_NOTIMPL);
    IKDocument *doc = documentObject();

    // Positions run over "Title\rBody", 5 + 1 + 4 = 10 characters, and the end is not included. So
    // 4 to 7 is "e", the mark and "B", 10 is the last valid end, and 11 fails. An equal start and
    // end is allowed and gives no text.
    struct Case
    {
        const char *name;
        long start;
        long end;
        HRESULT result;
        const char *text;
    } cases[] = {
        {"the first characters", 0, 3, S_OK, "Tit"},
        {"across the paragraph mark", 4, 7, S_OK, "e\rB"},
        {"up to the end", 6, 10, S_OK, "Body"},
        {"an empty range", 2, 2, S_OK, ""},
        {"past the end", 6, 11, E_INVALIDARG, ""},
        {"reversed", 3, 2, E_INVALIDARG, ""},
        {"before the start", -1, 2, E_INVALIDARG, ""},
    };
    for (const Case &c : cases) {
        zolqapi::Range *range = nullptr;
        ASSERT_EQ(ranges->GetDocumentRange(doc, KxApplication::coreApplication(), doc, c.start, c.end, &range, 0), c.result) << c.name;
        if (FAILED(c.result)) {
            // A refused call must leave the pointer null, so there is nothing to release before
            // going on.
            EXPECT_EQ(range, nullptr) << c.name;
            continue;
        }
        BSTR text = nullptr;
        range->get_Text(&text);
        EXPECT_EQ(fromBstr(text), QLatin1String(c.text)) << c.name;
        range->Release();
    }
    zolqapi::Range *range = nullptr;
    IKView *activeView = view();
    // The view is a valid object of the wrong sort: it must be refused, not taken for the active
    // document.
    EXPECT_EQ(ranges->GetDocumentRange(activeView, nullptr, nullptr, 0, 1, &range, 0), E_INVALIDARG) << "not a document";
    activeView->Release();
    doc->Release();
    ranges->Release();
    factory->Release();
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(ObjectModelTest, ARangesEndMovesWithinTheText)
{
    open("zolq");
    document->setParagraphs({{QStringLiteral("abcdef"), 0}});
    KxTextSelection selection;
    // Positions 1 to 5 of "abcdef" are "bcde"; moving the end to 3 below leaves "bc".
    selection.start = 1;
    selection.end = 5;
    selection.information.insert(khost::codes::InformationPage, 2);
    selection.information.insert(khost::codes::InformationHorizontalPosition, 90.5);
    document->setTextSelection(selection);
    oldapi::VmoSelection *viewSelection = nullptr;
    IKView *activeView = view();
    activeView->get_Selection(&viewSelection);
    zolqapi::Selection *zolq = nullptr;
    ASSERT_EQ(viewSelection->QueryInterface(IID_ZolqSelection, reinterpret_cast<void **>(&zolq)), S_OK);
    zolqapi::Range *range = nullptr;
    ASSERT_EQ(zolq->get_Range(&range), S_OK);
    EXPECT_EQ(range->put_End(3), S_OK);
    BSTR text = nullptr;
    range->get_Text(&text);
    EXPECT_EQ(fromBstr(text), QStringLiteral("bc"));
    // A range refuses an end before its start of 1, where a selection would move its start
    // instead. The upper limit is the text length of 6.
    EXPECT_EQ(range->put_End(0), E_INVALIDARG) << "before its start";
    EXPECT_EQ(range->put_End(7), E_INVALIDARG) << "past the text";

    VARIANT value;
    ASSERT_EQ(zolq->get_Information(khost::codes::InformationPage, &value), S_OK);
    // The variant's type depends on the item: the page number arrives as an integer, the position
    // as a float. A caller must check vt before choosing the field to read.
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 2);
    ASSERT_EQ(zolq->get_Information(khost::codes::InformationHorizontalPosition, &value), S_OK);
    EXPECT_EQ(value.vt, VT_R4);
    EXPECT_FLOAT_EQ(value.fltVal, 90.5f);
    // No vertical position was stored. S_FALSE passes a SUCCEEDED test, so only the exact result
    // or the VT_EMPTY type tells the caller that there is no value.
    EXPECT_EQ(zolq->get_Information(khost::codes::InformationVerticalPosition, &value), S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);
    range->Release();
    zolq->Release();

    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    control::openDocument(QStringLiteral("deck"));
    // The selection object is the same as before, but the active document is now a presentation,
    // so the text face is no longer offered.
    EXPECT_EQ(viewSelection->QueryInterface(IID_ZolqSelection, reinterpret_cast<void **>(&zolq)), E_NOINTERFACE);
    viewSelection->Release();
    activeView->Release();
}

TEST_F(ObjectModelTest, TheRecentFileListIsPreparedThenReadNewestFirst)
{
    open("qir");
    const QDateTime now = QDateTime::currentDateTime();
    // The records are given in no order of time: two days old, current, one day old. They must be
    // read as new, mid, old, and records of all three applications appear although only "qir" is
    // running.
    KxDocument::setRecentFileRecords({{QStringLiteral("qir"), QStringLiteral("old.xlsx"), now.addDays(-2)},
                                      {QStringLiteral("zolq"), QStringLiteral("new.docx"), now},
                                      {QStringLiteral("vyp"), QStringLiteral("mid.pptx"), now.addDays(-1)}});
    IKFileListService *files = KxApplication::coreApplication()->getFileListService();
    QVector<const KxRecentFileRecord *> records;
    // The list has to be prepared before it can be read, and preparing works for this kind of list
    // only after its own code is passed.
    EXPECT_EQ(files->getList(khost::codes::FactoryRecentFiles, 100, 0, &records), E_FAIL) << "not prepared";
    EXPECT_EQ(files->prepareList(1), E_NOTIMPL);
    ASSERT_EQ(files->prepareList(khost::codes::FactoryRecentFiles), S_OK);
    ASSERT_EQ(files->getList(khost::codes::FactoryRecentFiles, 100, 0, &records), S_OK);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0]->name, QStringLiteral("new.docx"));
    EXPECT_EQ(records[1]->name, QStringLiteral("mid.pptx"));
    EXPECT_EQ(records[2]->application, QStringLiteral("qir"));
    // The second argument limits the count. The same vector is passed again and ends up with 2
    // entries rather than 5, so the call replaces its content.
    ASSERT_EQ(files->getList(khost::codes::FactoryRecentFiles, 2, 0, &records), S_OK);
    EXPECT_EQ(records.size(), 2);

    IKObjectFactory *factory = nullptr;
    KxApplication::coreApplication()->get_ObjectFactory(&factory);
    IKFileListService *made = nullptr;
    ASSERT_EQ(factory->CreateObject(khost::codes::FactoryRecentFiles, IID_IKFileListService, reinterpret_cast<void **>(&made)), S_OK);
    // CreateObject returns the existing service and not a new one. The pointer it fills is
    // released below, whereas the one from getFileListService is not.
    EXPECT_EQ(made, files) << "kind 234 is the application's list";
    made->Release();
    factory->Release();
}

TEST_F(ObjectModelTest, ShapesCreatedByTheirCodesAreOneUndoableStep)
{
    // The type code has to suit the application: the default container is accepted in zolq and qir
    // but refused in vyp, which takes an auto shape instead. The filled column tells whether the
    // new shape is expected to have a fill.
    struct Case
    {
        const char *application;
        long typeCode;
        HRESULT result;
        bool filled;
    } cases[] = {
        {"zolq", khost::codes::CreateDefaultContainer, S_OK, false},
        {"qir", khost::codes::CreateDefaultContainer, S_OK, false},
        {"vyp", khost::codes::CreateDefaultContainer, E_INVALIDARG, false},
        {"vyp", khost::codes::CreateAutoShape, S_OK, true},
        {"zolq", 5, E_INVALIDARG, false},
    };
    for (const Case &c : cases) {
        open(c.application);
        // The slide just added is made the active one, so that the picture and the new shape are
        // placed on a slide that exists.
        if (document->kind() == KxDocument::Presentation)
            document->setActiveSlide(document->addSlide());
        if (document->kind() == KxDocument::Workbook)
            document->setWorksheets({KxWorksheet{QStringLiteral("Sheet1"), {}, {}}});
        auto picture = KxShapePtr::create();
        picture->geometry = QRectF(10, 20, 30, 40);
        document->insertShape(document->currentPage(), picture);
        // The selection supplies the place: with CreateAtSelection the new shape must get the
        // picture's rectangle of 10, 20, 30, 40.
        control::selectModelShapes(&window, document, {picture});

        IKView *activeView = view();
        IKShapeContainer *container = nullptr;
        ASSERT_EQ(activeView->get_ShapeContainer(&container), S_OK);
        IKShapeCreation *creation = nullptr;
        ASSERT_EQ(container->QueryInterface(IID_IKShapeCreation, reinterpret_cast<void **>(&creation)), S_OK);
        oldapi::VmoShape *shape = nullptr;
        {
            // Committed in the refused cases too, where the page must still hold nothing but the
            // picture.
            KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("add mask"));
            ASSERT_EQ(creation->CreateShape(c.typeCode, khost::codes::CreateAtSelection, &shape), c.result) << c.application;
            guard.commit();
        }
        // The list is a copy, but its entries point to the document's own shapes, so later changes
        // of geometry show through it.
        const QList<KxShapePtr> shapes = document->shapes(document->currentPage());
        if (FAILED(c.result)) {
            EXPECT_EQ(shape, nullptr);
            EXPECT_EQ(shapes.size(), 1);
        } else {
            ASSERT_NE(shape, nullptr);
            ASSERT_EQ(shapes.size(), 2) << c.application;
            EXPECT_EQ(shapes.last()->geometry, picture->geometry) << "placed over the selection";
            EXPECT_EQ(shapes.last()->hasFill, c.filled);
            // This call comes after the commit, yet the list of steps checked below still has "add
            // mask" as its only entry: moving the shape here adds no step.
            EXPECT_EQ(container->SetShapeRect(shape, QRect(1, 2, 3, 4)), S_OK);
            EXPECT_EQ(shapes.last()->geometry, QRectF(1, 2, 3, 4));
            EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("add mask")});
            ASSERT_TRUE(document->undo());
            EXPECT_EQ(document->shapes(document->currentPage()).size(), 1) << "undo removes the created shape";
            // Undo took the shape off the page, but the reference to its object is still held and
            // has to be given back.
            shape->Release();
        }
        creation->Release();
        container->Release();
        activeView->Release();
        // The selection still refers to the picture, so it is cleared before the document that
        // holds the picture is closed.
        control::clearShapeSelection(&window);
        control::closeDocument(document);
    }
}

TEST_F(ObjectModelTest, TheSlideSizeIsGivenByThePageSetupAndTheView)
{
    open("vyp");
    // The fraction shows that the width reaches the caller as a float without being rounded to
    // whole units.
    document->setPageSizeTwips(QSizeF(14399.9, 8100));
    vypapi::Application *vyp = nullptr;
    ASSERT_EQ(KxApplication::coreApplication()->QueryInterface(IID_VypApplication, reinterpret_cast<void **>(&vyp)), S_OK);
    vypapi::Presentation *presentation = nullptr;
    ASSERT_EQ(vyp->get_ActivePresentation(&presentation), S_OK);
    // The page setup is reached in steps: application, active presentation, its page setup source,
    // then the setup. Each step returns a reference, and they are released in reverse order below.
    vypapi::PageSetupSource *source = nullptr;
    ASSERT_EQ(presentation->QueryInterface(IID_VypPageSetupSource, reinterpret_cast<void **>(&source)), S_OK);
    vypapi::PageSetup *setup = nullptr;
    ASSERT_EQ(source->get_PageSetup(&setup), S_OK);
    float width = 0;
    float height = 0;
    setup->get_SlideWidth(&width);
    setup->get_SlideHeight(&height);
    EXPECT_FLOAT_EQ(width, 14399.9f);
    EXPECT_FLOAT_EQ(height, 8100.0f);
    IKView *activeView = view();
    // The view offers the slide size directly, without the presentation, and must agree with the
    // page setup.
    vypapi::SlideSizeSource *slideSize = nullptr;
    ASSERT_EQ(activeView->QueryInterface(IID_VypSlideSizeSource, reinterpret_cast<void **>(&slideSize)), S_OK);
    slideSize->get_SlideHeight(&height);
    EXPECT_FLOAT_EQ(height, 8100.0f);
    slideSize->Release();
    setup->Release();
    source->Release();
    presentation->Release();
    vyp->Release();

    // With a text document active, both the application and the view held since before must refuse
    // their presentation faces.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    control::openDocument(QStringLiteral("text"));
    EXPECT_EQ(KxApplication::coreApplication()->QueryInterface(IID_VypApplication, reinterpret_cast<void **>(&vyp)), E_NOINTERFACE);
    EXPECT_EQ(activeView->QueryInterface(IID_VypSlideSizeSource, reinterpret_cast<void **>(&slideSize)), E_NOINTERFACE);
    activeView->Release();
    // The faces queried from the application count as references to it. The refused query must add
    // none, so the count is back to 0 once vyp is released.
    EXPECT_EQ(control::coreApplicationReferences(), 0);
}

// Reading an inline shape's position needs it floating; what a reader changes
// for that is a change of the document, so it can see what it must restore.
TEST_F(ObjectModelTest, WrapFormatAndReferencesDecideWhereAShapeIsRead)
{
    open("zolq");
    auto node = KxShapePtr::create();
    node->geometry = QRectF(100, 150, 20, 30);
    node->wrapType = khost::codes::WrapInline;
    document->insertShape(0, node);
    // The range holds one shape and is itself queried for the text application's shape face, with
    // no item taken from it first.
    oldapi::VmoShapeRange *range = control::createShapeRange(document, {node});
    zolqapi::Shape *shape = nullptr;
    ASSERT_EQ(range->QueryInterface(IID_ZolqShape, reinterpret_cast<void **>(&shape)), S_OK);
    float left = 0;
    EXPECT_EQ(shape->get_Left(&left), E_FAIL) << "inline";
    zolqapi::WrapFormat *wrap = nullptr;
    ASSERT_EQ(shape->get_WrapFormat(&wrap), S_OK);
    {
        // Never committed, so the guard undoes whatever is written in this scope when it ends.
        KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("read"));
        // Once the shape floats, the get_Left call that failed above succeeds and returns the 100
        // of its geometry.
        wrap->put_Type(khost::codes::WrapFloating);
        shape->put_Option(khost::codes::OptionInlineRead, 1);
        ASSERT_EQ(shape->get_Left(&left), S_OK);
        EXPECT_FLOAT_EQ(left, 100.0f);
        // Changes only the reference, not the place: the same shape now reads as 100 less the
        // margin.
        shape->put_RelativeHorizontalPosition(1);
        shape->get_Left(&left);
        EXPECT_FLOAT_EQ(left, 100.0f - khost::codes::MarginPoints) << "from the margin";
        float top = 0;
        shape->put_RelativeVerticalPosition(1);
        shape->get_Top(&top);
        EXPECT_FLOAT_EQ(top, 150.0f - khost::codes::MarginPoints);
        EXPECT_EQ(node->options.value(khost::codes::OptionInlineRead), 1);
    } // not committed: rolled back
    // The rollback must bring back the wrap type, the horizontal reference and the empty options,
    // which were changed through two different objects.
    EXPECT_EQ(node->wrapType, khost::codes::WrapInline);
    EXPECT_EQ(node->relativeHorizontal, khost::codes::ReferencePageHorizontal);
    EXPECT_TRUE(node->options.isEmpty());
    wrap->Release();
    shape->Release();
    range->Release();
}

TEST_F(ObjectModelTest, APagesShapesCountFromOneByIntegerVariant)
{
    open("vyp");
    document->setActiveSlide(document->addSlide());
    auto first = KxShapePtr::create();
    first->name = QStringLiteral("first");
    document->insertShape(0, first);
    IKView *activeView = view();
    oldapi::VmoShapes *shapes = nullptr;
    ASSERT_EQ(activeView->get_Shapes(&shapes), S_OK);
    long count = 0;
    shapes->get_Count(&count);
    EXPECT_EQ(count, 1);
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    oldapi::VmoShape *shape = nullptr;
    // Indexes start at 1, so 0 is refused even though the page has a shape.
    index.lVal = 0;
    EXPECT_EQ(shapes->Item(index, &shape), E_INVALIDARG);
    index.lVal = 1;
    ASSERT_EQ(shapes->Item(index, &shape), S_OK);
    BSTR name = nullptr;
    shape->get_Name(&name);
    EXPECT_EQ(fromBstr(name), QStringLiteral("first"));
    shape->Release();
    // Only the type tag changes and the number 1 stays in place, so the refusal is due to the
    // type. The variant must not be passed to VariantClear in this state, which would take the
    // number for a string to free.
    index.vt = VT_BSTR;
    EXPECT_EQ(shapes->Item(index, &shape), E_INVALIDARG);
    shapes->Release();
    activeView->Release();
}

} // namespace
