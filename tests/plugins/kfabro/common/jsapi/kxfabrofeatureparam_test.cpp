/*
 * Pins which feature type a selection leads to and which names go with a type. The fixture opens a
 * document under an application name, inserts shapes, selects them in the current window and asks
 * getSelectionShapeSupportInfo for the record. The application name matters because the text rules
 * differ between "zolq", "vyp" and "qir". Selection, current window and document model are shared
 * state, so they are cleared between cases and after each test. The name lists are tested without
 * a window, and the part that loads a core library runs in its own process.
 */
#include <gtest/gtest.h>

#include "kxfabrofeatureparam.h"
#include "kxshapetag.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <kdrawing.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace control = khost::control;
namespace codes = khost::codes;

namespace {

// A shape with nothing but its type set; the callers add the one trait their case is about.
KxShapePtr node(long type)
{
    auto shape = KxShapePtr::create();
    shape->type = type;
    return shape;
}

// The size decides between picture and icon. imageProperties turns a large picture from
// FeaturePicture into FeaturePictureFrame.
KxShapePtr picture(int width, int height, bool imageProperties = false)
{
    KxShapePtr shape = node(codes::ShapePicture);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    shape->picture = drawing::PictureLayer(image, 1);
    drawing::Fill fill(codes::DrawingFillBlip);
    drawing::Blip blip(shape->picture);
    // Set before the fill receives the blip, so the result does not depend on whether the fill
    // keeps a copy.
    blip.setHasImageProperties(imageProperties);
    fill.setBlip(blip);
    shape->fill = fill;
    return shape;
}

// The tag is stored in encoded form in the shape's description. An empty tag leaves the
// description alone, so the detection has to measure the text instead.
KxShapePtr textShape(long type, double fontSize, const QStringList &paragraphs, const QJsonObject &tag = {})
{
    KxShapePtr shape = node(type);
    shape->fontSize = fontSize;
    shape->paragraphs = paragraphs;
    if (!tag.isEmpty())
        shape->description = encodeShapeTag(tag);
    return shape;
}

// Returns the shape it was given, so that a case can name a shape inside a list expression.
KxShapePtr named(KxShapePtr shape, const char *name)
{
    shape->name = QLatin1String(name);
    return shape;
}

// Keeps the order of the array. Text that is not a JSON array gives an empty list, so comparing it
// with expected names fails instead of passing.
QStringList namesOf(const QString &json)
{
    QStringList names;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        names.append(value.toString());
    return names;
}

// Gives each test a window that is current and a model that is emptied afterwards. The document
// pointer is borrowed: documents are opened, closed and reset through khost::control.
class FeatureDetection : public ::testing::Test
{
protected:
    void SetUp() override { control::setCurrentMainWindow(&window); }
    void TearDown() override
    {
        // The selection goes first, while its window is still current and the document's shapes
        // still exist.
        control::clearShapeSelection(&window);
        control::setCurrentMainWindow(nullptr);
        control::resetDocumentModel();
        QCoreApplication::setApplicationName(QString());
    }
    KxDocument *open(const char *application)
    {
        // The name is set first so that the document opens under the application being tested.
        QCoreApplication::setApplicationName(QLatin1String(application));
        document = control::openDocument(QStringLiteral("doc"));
        // A presentation gets a slide here, so that the shapes have a page to go on.
        if (document->kind() == KxDocument::Presentation)
            document->addSlide();
        return document;
    }
    // Selects shapes of the document's current page.
    void select(const QList<KxShapePtr> &shapes)
    {
        // The shapes must belong to the document before they can be selected in it.
        for (const KxShapePtr &shape : shapes)
            document->insertShape(document->currentPage(), shape);
        control::selectModelShapes(&window, document, shapes);
    }

    // Members are destroyed in reverse order, so the window goes before the application object and
    // the temporary root.
    testsupport::TemporaryRoot root;
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
};

// One rung of the detection: a selection, the type it must give and that type's resource name,
// which is empty for types without one.
struct LadderCase
{
    const char *what;
    // A function instead of a ready list: the shapes are made when their case runs and die with
    // it, which the count of live shapes at the end relies on.
    std::function<QList<KxShapePtr>()> shapes;
    int type;
    const char *resType;
    bool countsShape; // the record names the shape and the count
};

TEST_F(FeatureDetection, TheLadderOnTheWordProcessorsSelections)
{
    // One side above 200 is enough for a large picture: 201 by 100 and 149 by 300 both count as
    // pictures, while 200 by 200 is still an icon. The order of the rules shows in the cases where
    // two could apply.
    const LadderCase cases[] = {
        {"a large picture", [] { return QList<KxShapePtr>{picture(201, 100)}; }, FeaturePicture, "pictures",
         true},
        {"a tall picture", [] { return QList<KxShapePtr>{picture(149, 300)}; }, FeaturePicture, "pictures",
         true},
        {"a large adjusted picture", [] { return QList<KxShapePtr>{picture(300, 300, true)}; },
         FeaturePictureFrame, "pictureframe", true},
        {"a picture of 200 by 200", [] { return QList<KxShapePtr>{picture(200, 200)}; }, FeatureIcon, "icons",
         true},
        {"a table", [] { return QList<KxShapePtr>{node(codes::ShapeTable)}; }, FeatureTable, "table", true},
        {"a vector graphic", [] { return QList<KxShapePtr>{node(codes::ShapeVector)}; }, FeatureIcon, "icons",
         true},
        {"a picture-filled shape",
         [] {
             KxShapePtr shape = node(codes::ShapeAuto);
             shape->objectFillType = codes::ObjectFillPicture;
             return QList<KxShapePtr>{shape};
         },
         FeaturePicture, "pictures", true},
        {"a chart",
         [] {
             // The chart needs its flag. The mask case below has the same shape type without the
             // flag, and there the name starting with "normalMask" decides.
             KxShapePtr shape = node(codes::ShapeChart);
             shape->hasChart = true;
             return QList<KxShapePtr>{shape};
         },
         FeatureChart, "", true},
        {"a mask", [] { return QList<KxShapePtr>{named(node(codes::ShapeChart), "normalMask_pic")}; },
         FeatureMask, "", true},
        {"a shape of a diagram",
         [] {
             // A related diagram leaves the shape id and the count at 0. The diagram id stays
             // empty in this application even though the shape has one.
             KxShapePtr shape = node(codes::ShapeDiagram);
             shape->diagramId = QStringLiteral("d1");
             return QList<KxShapePtr>{shape};
         },
         FeatureRelatedDiagram, "relateddiagram", false},
        {"a group of a picture and its mask",
         [] {
             // The mask is found among the group's members, and the record then names the group
             // with a count of 1.
             KxShapePtr group = node(codes::ShapeGroup);
             group->members = {picture(300, 300), named(node(codes::ShapeAuto), "normalMask_p")};
             return QList<KxShapePtr>{group};
         },
         FeaturePictureMask, "picturemask", true},
        {"a picture and a mask",
         [] {
             return QList<KxShapePtr>{picture(300, 300), named(node(1), "normalMask_p")};
         },
         FeaturePictureMask, "picturemask", true},
        {"two pictures",
         [] {
             // Two shapes need a mask among them: without it the type is none, yet the first
             // shape's id and the count of 2 are still reported.
             return QList<KxShapePtr>{picture(300, 300), picture(300, 300)};
         },
         FeatureNone, "", true},
        {"three shapes with a mask",
         [] {
             // A mask does not help once there are three shapes.
             return QList<KxShapePtr>{node(1), named(node(1), "normalMask_p"), node(1)};
         },
         FeatureNone, "", true},
        {"a text box of 12 points",
         [] { return QList<KxShapePtr>{textShape(codes::ShapeTextBox, 12, {"a"})}; }, FeatureFont, "font",
         true},
        {"a text box of 22 points",
         [] { return QList<KxShapePtr>{textShape(codes::ShapeTextBox, 22, {"a"})}; }, FeatureWordArt,
         "wordart", true},
        {"a text box of two paragraphs",
         [] {
             // At 40 points a single paragraph would be word art, but the second paragraph makes
             // it a bullet, so paragraphs are looked at before size here.
             return QList<KxShapePtr>{textShape(codes::ShapeTextBox, 40, {"a", "b"})};
         },
         FeatureBullet, "bullet", true},
        {"a tag of one text kind",
         [] {
             // One text kind in the tag settles the type; by its 12 points this box would be a
             // font.
             return QList<KxShapePtr>{
                 textShape(codes::ShapeTextBox, 12, {"a"},
                           QJsonObject{{QStringLiteral("textbox"), QStringLiteral("t")}})};
         },
         FeatureTextBox, "textbox", true},
        {"a tag of two text kinds is measured",
         [] {
             // Two kinds contradict each other, so the tag is set aside and the 30 points decide
             // for word art.
             return QList<KxShapePtr>{
                 textShape(codes::ShapeTextBox, 30, {"a"},
                           QJsonObject{{QStringLiteral("font"), 1}, {QStringLiteral("wordart"), 1}})};
         },
         FeatureWordArt, "wordart", true},
        {"an auto shape with text", [] { return QList<KxShapePtr>{textShape(codes::ShapeAuto, 12, {"a"})}; },
         FeatureFont, "font", true},
        {"a group without mask that the icon rules take",
         [] {
             // Without a mask the group is not a picture mask and falls through to the icon rules.
             KxShapePtr group = node(codes::ShapeGroup);
             group->members = {node(1), node(1)};
             return QList<KxShapePtr>{group};
         },
         FeatureIcon, "icons", true},
    };
    for (const LadderCase &c : cases) {
        open("zolq");
        const QList<KxShapePtr> shapes = c.shapes();
        select(shapes);
        const KxFabroFeatureParam param = getSelectionShapeSupportInfo(&window);
        EXPECT_EQ(param.type, c.type) << c.what;
        EXPECT_EQ(featureTypeToResType(param.type), QLatin1String(c.resType)) << c.what;
        // The id is read from the first selected shape; for the diagram case the expected value is
        // 0.
        EXPECT_EQ(param.shapeId, c.countsShape ? shapes.first()->id : 0) << c.what;
        EXPECT_EQ(param.shapeCount, c.countsShape ? shapes.size() : 0) << c.what;
        EXPECT_TRUE(param.diagramId.isEmpty()) << c.what;
        // The selection is dropped before its document closes, so nothing still refers to the
        // shapes.
        control::clearShapeSelection(&window);
        control::closeDocument(document);
    }
    // By now every case's own list has left scope. A shape still alive would mean that the
    // detection or the selection kept a reference.
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

// The shape is a 300 by 300 picture, which the size rule would call a picture. Getting another
// type proves that the mix kind is asked first.
TEST_F(FeatureDetection, ThePresentationsMixerDecidesFirst)
{
    struct Case
    {
        const char *kind;
        int type;
        bool diagram;
    };
    // Case does not matter: "TIMELINE" is accepted here, and "creativecrop" here and
    // "creativeCrop" further down give the same type. "collage" gives none instead of falling back
    // to the picture rules, and its diagram id is withheld.
    const Case cases[] = {
        {"placingPicture", FeaturePlacingPicture, true},
        {"creativecrop", FeatureCreativeCrop, true},
        {"partialZoom", FeaturePartialZoom, true},
        {"TIMELINE", FeatureRelatedDiagram, true},
        {"stripeEnum", FeatureRelatedDiagram, true},
        {"normal", FeatureRelatedDiagram, true},
        {"collage", FeatureNone, false},
    };
    for (const Case &c : cases) {
        open("vyp");
        KxShapePtr shape = picture(300, 300);
        shape->mixKind = QLatin1String(c.kind);
        shape->diagramId = QStringLiteral("dg7");
        select({shape});
        const KxFabroFeatureParam param = getSelectionShapeSupportInfo(&window);
        EXPECT_EQ(param.type, c.type) << c.kind;
        EXPECT_EQ(param.diagramId, c.diagram ? QStringLiteral("dg7") : QString()) << c.kind;
        EXPECT_EQ(param.shapeId, shape->id) << c.kind;
        EXPECT_EQ(param.shapeCount, 1) << c.kind;
        control::clearShapeSelection(&window);
        control::closeDocument(document);
    }

    // Nothing selected: the mixer's current shape is examined, with no count.
    open("vyp");
    KxShapePtr current = picture(300, 300);
    current->mixKind = QStringLiteral("creativeCrop");
    // Inserted on the first page without being selected, so the mixer's current shape is the sole
    // way to reach it.
    document->insertShape(0, current);
    control::setMixerCurrentShape(document, current);
    control::clearShapeSelection(&window);
    const KxFabroFeatureParam param = getSelectionShapeSupportInfo(&window);
    EXPECT_EQ(param.type, FeatureCreativeCrop);
    // Nothing is selected, so the count is 0 although the record does name the shape.
    EXPECT_EQ(param.shapeCount, 0);
    EXPECT_EQ(param.shapeId, current->id);
    // Ends the mixer's hold on the shape before TearDown resets the model.
    control::setMixerCurrentShape(document, KxShapePtr());
}

TEST_F(FeatureDetection, NothingTextAndNoWindow)
{
    // A null window is allowed and gives the empty record, even though the fixture's window is
    // current.
    EXPECT_EQ(getSelectionShapeSupportInfo(nullptr).type, FeatureNone);
    open("zolq");
    control::clearShapeSelection(&window);
    KxFabroFeatureParam param = getSelectionShapeSupportInfo(&window);
    EXPECT_EQ(param.type, FeatureNone);
    EXPECT_EQ(param.shapeCount, 0);

    // Text is selected with no shapes around it.
    control::selectTextInShapes(&window, QStringLiteral("text"), {});
    EXPECT_TRUE(isTextSelection());
    param = getSelectionShapeSupportInfo(&window);
    EXPECT_EQ(param.type, FeatureTextSelection);
    EXPECT_EQ(param.shapeCount, 0);
    // A text selection offers no names, and the answer is still a valid empty JSON array.
    EXPECT_EQ(collectFabroFeatures(param.type), QStringLiteral("[]"));

    control::ShapeSpec box;
    box.type = codes::ShapeTextBox;
    box.text = QStringLiteral("inside");
    // The box alone would be judged by its text; while text inside it is selected, the text
    // selection wins.
    control::selectTextInShapes(&window, QStringLiteral("in"), {box});
    EXPECT_EQ(getSelectionShapeSupportInfo(&window).type, FeatureTextSelection) << "text edited in a shape";
    // An empty shape range replaces the text selection, so both questions change their answer.
    control::selectShapes(&window, {});
    EXPECT_FALSE(isTextSelection());
    EXPECT_EQ(getSelectionShapeSupportInfo(&window).type, FeatureNone) << "an empty range";
}

TEST_F(FeatureDetection, TheTextKindByApplication)
{
    struct Case
    {
        const char *app;
        double size;
        int paragraphs;
        int type;
    };
    // In "qir" the size comes first: 22 points are word art even with 3 paragraphs, and 12 points
    // are a bullet even with 1. In "vyp" the paragraphs come first: 60 points with 2 are a bullet,
    // while a single one is word art from 48 and a font at 47. For "zolq", 21 points are still a
    // font, just below the 22 of the ladder test.
    const Case cases[] = {
        {"qir", 12, 1, FeatureBullet},  {"qir", 12, 3, FeatureBullet}, {"qir", 22, 3, FeatureWordArt},
        {"vyp", 48, 1, FeatureWordArt}, {"vyp", 47, 1, FeatureFont},   {"vyp", 60, 2, FeatureBullet},
        {"zolq", 21, 1, FeatureFont},
    };
    for (const Case &c : cases) {
        open(c.app);
        QStringList paragraphs;
        for (int i = 0; i < c.paragraphs; ++i)
            paragraphs.append(QStringLiteral("p%1").arg(i));
        select({textShape(codes::ShapeTextBox, c.size, paragraphs)});
        EXPECT_EQ(getSelectionShapeSupportInfo(&window).type, c.type)
            << c.app << " " << c.size << " " << c.paragraphs;
        control::clearShapeSelection(&window);
        control::closeDocument(document);
    }
    // A null shape gives the general text type instead of a measured one.
    EXPECT_EQ(textFeatureType(nullptr), FeatureText);
}

TEST(FeatureNames, StaticNamesAndResourceTypes)
{
    // The order of the names is part of the check, as the lists are compared entry by entry.
    EXPECT_EQ(namesOf(collectFabroFeatures(FeatureCreativeCrop)),
              (QStringList{"pictures", "creativecrop", "partialzoom"}));
    EXPECT_EQ(namesOf(collectFabroFeatures(FeaturePartialZoom)), QStringList{"partialzoom"});
    // These four types share one list of six names.
    for (KxFabroFeatureType type :
         {FeaturePicture, FeaturePictureFrame, FeaturePictureMask, FeaturePlacingPicture})
        EXPECT_EQ(namesOf(collectFabroFeatures(type)),
                  (QStringList{"pictures", "pictureframe", "picturemask", "placingpicture", "creativecrop",
                               "partialzoom"}))
            << type;
    // The named types are cast because the loop's list needs a single element type; 8 and 99 stand
    // as plain numbers. None of the five has static names.
    for (int type : {static_cast<int>(FeatureMask), 8, static_cast<int>(FeatureChart),
                     static_cast<int>(FeatureRelatedDiagram), 99})
        EXPECT_TRUE(staticFeatureList(type).isEmpty()) << type;
    for (int type : {12, 13, 99, 2, 9, 0})
        EXPECT_EQ(featureTypeToResType(type), QString()) << type;
    EXPECT_EQ(featureTypeToResType(FeatureRelatedDiagram), QStringLiteral("relateddiagram"));
    EXPECT_EQ(featureTypeToResType(FeatureBullet), QStringLiteral("bullet"));
    // Font names come from the core library, so without it the list is empty; a picture type has
    // no text names in either case.
    EXPECT_TRUE(textFeatureList(FeatureFont).isEmpty()) << "no core library loaded";
    EXPECT_TRUE(textFeatureList(FeaturePicture).isEmpty());
}

TEST(FeatureNames, TheTextNamesAreThoseTheCoreOffers)
{
    // A core library loaded in this process could change what the tests that expect none would
    // see.
    testsupport::inOwnProcess([] {
        testsupport::TemporaryRoot root;
        KCoreApplication app;
        // Must come before the first request for names, which is when the library is needed.
        control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        const QStringList names = namesOf(collectFabroFeatures(FeatureFont));
        // Without this check the loop below would pass on an empty list.
        EXPECT_FALSE(names.isEmpty());
        // The core decides which names it offers, so they are checked against the allowed four and
        // not against a fixed list.
        for (const QString &name : names)
            EXPECT_TRUE(QStringList({"font", "bullet", "wordart", "textbox"}).contains(name))
                << qPrintable(name);
        EXPECT_EQ(namesOf(collectFabroFeatures(FeatureNone)), names)
            << "nothing selected offers the text names";
        EXPECT_TRUE(textFeatureList(FeatureTextSelection).isEmpty());
        // The static names do not change when the core library is present.
        EXPECT_EQ(namesOf(collectFabroFeatures(FeatureCreativeCrop)).size(), 3);
    });
}

} // namespace
