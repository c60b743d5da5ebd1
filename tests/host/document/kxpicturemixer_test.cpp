/*
 * Checks the service that renders, inserts and merges pictures for a slide deck, which the
 * application hands out through its service provider. The fixture opens a one-slide document with
 * one red shape, makes a window current and selects the shape in it. The tests then change the
 * model through its shape nodes and read the result through reference-counted objects, or the
 * other way round. Objects received through pointer arguments are released by the test that asked
 * for them. Whether there is a mixer at all depends on the process-wide application name and on
 * switches in the control namespace.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kpicturemixer.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

// A "vyp" slide with a red 72 x 36 point shape selected in the current window.
class PictureMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name decides whether a mixer is handed out, so it is set before anything asks for
        // one.
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        document = control::openDocument(QStringLiteral("deck.pptx"));
        document->addSlide();
        document->setActiveSlide(0);
        red = KxShapePtr::create();
        red->name = QStringLiteral("Red");
        red->geometry = QRectF(0, 0, 72, 36);
        red->fill = drawing::Fill(khost::codes::DrawingFillSolid);
        red->fill.setColor(drawing::Color::fromRgb(qRgb(255, 0, 0)));
        document->insertShape(0, red);
        control::setCurrentMainWindow(&window);
        control::selectModelShapes(&window, document, {red});
    }
    // Runs before the members are destroyed, so the window still exists when its selection is
    // cleared. The application name is static state of Qt and would otherwise carry over into the
    // next test.
    void TearDown() override
    {
        control::clearShapeSelection(&window);
        QCoreApplication::setApplicationName(QString());
    }

    // Asks the whole chain anew on each call and yields null as soon as one link is absent. That
    // lets a test flip the name or a switch and see the effect in the next call.
    static IPicturePowerMixer *mixer()
    {
        IKApplication *app = KxApplication::coreApplication();
        IKServiceProvider *provider = app ? app->getServiceProvider() : nullptr;
        return provider ? provider->pictureMixer() : nullptr;
    }
    // Wraps a model node by building a range of one and taking its item, which is counted from 1.
    // The range can go at once because the shape carries its own reference, and the caller has to
    // release that one.
    oldapi::VmoShape *shapeObject(const KxShapePtr &node)
    {
        oldapi::VmoShapeRange *range = control::createShapeRange(document, {node});
        oldapi::VmoShape *shape = nullptr;
        range->Item(1, &shape);
        range->Release();
        return shape;
    }

    // Declared first and so destroyed last: the window below goes while the application object
    // still exists.
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
    KxShapePtr red;
};

TEST_F(PictureMixerTest, OnlyThePresentationApplicationHasAMixer)
{
    EXPECT_NE(mixer(), nullptr);
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(mixer(), nullptr);
    // The name is put back first, so the null that follows can come only from the switch.
    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    control::setPictureMixerAvailable(false);
    EXPECT_EQ(mixer(), nullptr);
    control::setPictureMixerAvailable(true);
    control::setServiceProviderAvailable(false);
    EXPECT_EQ(KxApplication::coreApplication()->getServiceProvider(), nullptr);
}

// Uses no fixture, because the fixture's KCoreApplication member is what makes the core
// application non-null.
TEST(PictureMixer, WithoutTheCoreApplicationThereIsNoMixer)
{
    EXPECT_EQ(KxApplication::coreApplication(), nullptr);
}

TEST_F(PictureMixerTest, RenderSelectionPaintsTheShapeAt96Dpi)
{
    oldapi::VmoShape *shape = shapeObject(red);
    QImage image;
    QRectF rect;
    oldapi::VmoShapeRange *range = nullptr;
    ASSERT_EQ(mixer()->renderSelection(shape, &image, nullptr, &rect, &range), S_OK);
    // A point is 1/72 inch, so 72 points give 72 * 96 / 72 = 96 pixels and 36 points give 48.
    EXPECT_EQ(image.size(), QSize(96, 48));
    EXPECT_EQ(rect, QRectF(0, 0, 96, 48));
    // The centre pixel. QColor built from a pixel value ignores its alpha, so this compares the
    // colour alone.
    EXPECT_EQ(QColor(image.pixel(48, 24)), QColor(Qt::red));
    ASSERT_NE(range, nullptr);
    long count = 0;
    range->get_Count(&count);
    EXPECT_EQ(count, 1);
    range->Release();
    shape->Release();
    // The shape is required, whereas the earlier call shows that the third argument may be null.
    EXPECT_EQ(mixer()->renderSelection(nullptr, &image, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(PictureMixerTest, RenderAtSizePaintsTheDocumentsCurrentSlide)
{
    IKView *view = nullptr;
    ASSERT_EQ(KxApplication::coreApplication()->get_ActiveView(&view), S_OK);
    IKDocument *deck = nullptr;
    ASSERT_EQ(view->get_Document(&deck), S_OK);
    QImage image;
    ASSERT_EQ(mixer()->renderAtSize(deck, QSize(200, 200), &image), S_OK);
    EXPECT_EQ(image.size(), QSize(200, 200));
    // The shape covers 1440 x 720 of 14400 x 10800 twips: the top-left corner.
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::red));
    // Far from the shape nothing is painted, not even a white slide background: the pixel stays
    // fully transparent.
    EXPECT_EQ(qAlpha(image.pixel(150, 150)), 0);
    // One side of zero is enough for a refusal, even though the other is positive.
    EXPECT_EQ(mixer()->renderAtSize(deck, QSize(0, 10), &image), E_INVALIDARG);
    EXPECT_EQ(mixer()->renderAtSize(view, QSize(10, 10), &image), E_INVALIDARG) << "not a document";
    deck->Release();
    view->Release();
}

TEST_F(PictureMixerTest, AnInsertedPictureIsAShapeOfTheSlideInTheOpenStep)
{
    IKView *view = nullptr;
    KxApplication::coreApplication()->get_ActiveView(&view);
    oldapi::VmoShapes *shapes = nullptr;
    ASSERT_EQ(view->get_Shapes(&shapes), S_OK);
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QRectF rect(5, 6, 10, 10);
    oldapi::VmoShape *inserted = nullptr;
    {
        // The insertion happens inside an open step, and the commit comes before the guard leaves
        // its scope. The step's name is what the undo list shows further down.
        KFormatTransGuard guard(KxApplication::coreApplication(), QStringLiteral("insert"));
        ASSERT_TRUE(mixer()->insertPictureShape(shapes, &picture, &rect, &inserted));
        guard.commit();
    }
    ASSERT_NE(inserted, nullptr);
    long type = 0;
    inserted->get_Type(&type);
    EXPECT_EQ(type, khost::codes::ShapePicture);
    inserted->Release();
    ASSERT_EQ(document->shapes(0).size(), 2);
    EXPECT_EQ(document->shapes(0).last()->geometry, rect);
    EXPECT_EQ(document->shapes(0).last()->picture.image().pixel(1, 1), picture.pixel(1, 1));
    // The slide and the red shape from SetUp do not appear here, so edits made directly on the
    // model add no undo step of their own.
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("insert")});
    // One undo takes the picture away again and leaves the red shape.
    ASSERT_TRUE(document->undo());
    EXPECT_EQ(document->shapes(0).size(), 1);
    // A null image is refused by the return value, with no HRESULT to look at.
    const QImage none;
    EXPECT_FALSE(mixer()->insertPictureShape(shapes, &none, &rect, &inserted));
    shapes->Release();
    view->Release();
}

TEST_F(PictureMixerTest, AMaskPictureMergesIntoOnePictureInItsPlace)
{
    auto group = KxShapePtr::create();
    group->type = khost::codes::ShapeGroup;
    group->geometry = QRectF(0, 0, 72, 36);
    group->members = {red};
    // The red shape must leave the slide before the group holding it is inserted. Otherwise it
    // would stand there twice, and the count of one after the merge would not hold.
    document->removeShape(red);
    document->insertShape(0, group);
    oldapi::VmoShape *shape = shapeObject(group);
    oldapi::VmoShape *merged = nullptr;
    EXPECT_FALSE(mixer()->isMaskPicture(shape, QString()));
    EXPECT_FALSE(mixer()->mergeMaskPicture(shape, &merged, QString()));
    // The flag is set on the node after the shape object was made, and the object sees it: it
    // reads the model at the time of the call.
    group->maskPicture = true;
    EXPECT_TRUE(mixer()->isMaskPicture(shape, QString()));
    ASSERT_TRUE(mixer()->mergeMaskPicture(shape, &merged, QString()));
    ASSERT_EQ(document->shapes(0).size(), 1);
    const KxShapePtr picture = document->shapes(0).first();
    EXPECT_EQ(picture->type, khost::codes::ShapePicture);
    EXPECT_EQ(QColor(picture->picture.image().pixel(10, 10)), QColor(Qt::red));
    long id = 0;
    merged->get_Id(&id);
    // The object handed back stands for the picture now on the slide, not for the group it
    // replaced.
    EXPECT_EQ(id, picture->id);
    merged->Release();
    shape->Release();
}

TEST_F(PictureMixerTest, MixKindsDiagramsAndTheCurrentShapeAreTheModels)
{
    oldapi::VmoShape *shape = shapeObject(red);
    QString kind = QStringLiteral("untouched");
    QString diagram;
    // Without a kind the call answers false and leaves the caller's string as it was, which the
    // preset text makes visible.
    EXPECT_FALSE(mixer()->getMixKind(shape, &kind, &diagram));
    EXPECT_EQ(kind, QStringLiteral("untouched"));
    red->mixKind = QStringLiteral("timeline");
    red->diagramId = QStringLiteral("d1");
    ASSERT_TRUE(mixer()->getMixKind(shape, &kind, &diagram));
    EXPECT_EQ(kind, QStringLiteral("timeline"));
    EXPECT_EQ(diagram, QStringLiteral("d1"));

    IKDiagramService *diagrams = KxApplication::coreApplication()->getServiceProvider()->diagramService();
    IKCoreObject *core = nullptr;
    // The way from the outer shape to the internal one has two steps: query for the core object,
    // then ask that for the drawing shape. Both results carry references, released below.
    ASSERT_EQ(shape->QueryInterface(IID_IKCoreObject, reinterpret_cast<void **>(&core)), S_OK);
    IUnknown *internal = nullptr;
    ASSERT_EQ(core->getCoreObject(IID_IDrawingShape, reinterpret_cast<void **>(&internal)), S_OK);
    EXPECT_TRUE(diagrams->isShapeInDiagram(internal));
    red->diagramId.clear();
    EXPECT_FALSE(diagrams->isShapeInDiagram(internal));
    EXPECT_FALSE(diagrams->isShapeInDiagram(nullptr));
    internal->Release();
    core->Release();
    shape->Release();

    oldapi::VmoShape *current = nullptr;
    // The red shape has been selected since SetUp, yet there is no current shape: the mixer keeps
    // that apart from the selection until it is set.
    EXPECT_FALSE(mixer()->getCurrentShape(&current));
    control::setMixerCurrentShape(document, red);
    ASSERT_TRUE(mixer()->getCurrentShape(&current));
    long id = 0;
    current->get_Id(&id);
    EXPECT_EQ(id, red->id);
    current->Release();
}

TEST_F(PictureMixerTest, TheMixersRangeHoldsTheSingleSelectedShape)
{
    oldapi::VmoShapeRange *range = nullptr;
    mixer()->selectionRangeForMixer(nullptr, &range, 1);
    ASSERT_NE(range, nullptr);
    long count = 0;
    range->get_Count(&count);
    EXPECT_EQ(count, 1);
    range->Release();
    auto other = KxShapePtr::create();
    document->insertShape(0, other);
    control::selectModelShapes(&window, document, {red, other});
    mixer()->selectionRangeForMixer(nullptr, &range, 1);
    // The variable still held the released range before this call, so null proves that the mixer
    // writes the result itself when two shapes are selected.
    EXPECT_EQ(range, nullptr);
}

TEST_F(PictureMixerTest, RenderShapesPaintsTheListedInternalObjects)
{
    oldapi::VmoShape *shape = shapeObject(red);
    IKCoreObject *core = nullptr;
    shape->QueryInterface(IID_IKCoreObject, reinterpret_cast<void **>(&core));
    drawing::IDrawingShape *internal = nullptr;
    core->getCoreObject(IID_IDrawingShape, reinterpret_cast<void **>(&internal));
    // The null entry is skipped and the image is sized by the remaining shape. A list with nothing
    // but null entries leaves nothing to paint and fails.
    const QList<drawing::IDrawingShape *> objects{nullptr, internal};
    QImage image;
    ASSERT_EQ(mixer()->renderShapes(&objects, &image, nullptr), S_OK);
    EXPECT_EQ(image.size(), QSize(96, 48));
    const QList<drawing::IDrawingShape *> empty{nullptr, nullptr};
    EXPECT_EQ(mixer()->renderShapes(&empty, &image, nullptr), E_FAIL);
    internal->Release();
    core->Release();
    shape->Release();
}

} // namespace
