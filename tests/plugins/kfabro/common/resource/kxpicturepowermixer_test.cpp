/*
 * Exercises the functions that split, merge and render a picture grouped with its mask, together
 * with the mixer object they go through. The application name given to open() decides which mixer
 * serves: with "zolq" it is the fallback KxPicturePowerMixer, with "vyp" the host's own. The
 * fallback works from the current selection, so its rendering and merging tests call select()
 * first, while the host's merge runs here without one. Objects handed out through pointer
 * arguments are released by the test, and a document snapshot taken before a call shows that a
 * failure changed nothing.
 */
#include "documenttestsupport.h"

#include "kxpicturepowermixer.h"

#include <kformattransguard.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

namespace control = khost::control;

// maskGroup() leaves both members in picture and mask, so a test can still change one after
// grouping, as the failing merge does. The mask is the group's first member, so code that simply
// took the first one for the picture would be wrong.
class PictureMixer : public doctest::DocumentTest
{
protected:
    // A picture and its mask grouped on the page.
    KxShapePtr maskGroup(const char *pictureName = "Picture 2", const char *maskName = "normalMask_1")
    {
        // 96 pixels across 72 points make 0.75 point a pixel, the ratio the merge tests expect.
        picture = addPicture(QLatin1String(pictureName), QRectF(10, 20, 72, 72),
                             doctest::solidImage(96, 96, 0xff00ff00));
        mask = addShape(QLatin1String(maskName), QRectF(10, 20, 72, 72));
        mask->fill = drawing::Fill(khost::codes::DrawingFillSolid);
        mask->fill.setColor(drawing::Color::fromRgb(qRgb(0, 0, 255)));
        return groupOf({mask, picture});
    }
    KxShapePtr picture;
    KxShapePtr mask;
};

TEST_F(PictureMixer, OutsideThePresentationTheFallbackServesAndAnswersNo)
{
    open("zolq");
    IPicturePowerMixer *mixer = pictureMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_NE(dynamic_cast<KxPicturePowerMixer *>(mixer), nullptr);
    KxShapePtr shape = addShape(QStringLiteral("S"), QRectF(0, 0, 10, 10));
    // The shape and the document hold values a mixer could answer with, so each "no" below comes
    // from the fallback itself and not from missing data.
    shape->mixKind = QStringLiteral("creativeCrop");
    shape->maskPicture = true;
    control::setMixerCurrentShape(document, shape);
    oldapi::VmoShape *object = shapeObject(shape);
    QString kind;
    EXPECT_FALSE(getShapeMixKind(object, &kind, nullptr));
    EXPECT_FALSE(mixer->isMaskPicture(object, QString()));
    QImage image;
    EXPECT_EQ(mixerRenderAtSize(nullptr, QSize(10, 10), &image), E_FAIL);
    oldapi::VmoShape *current = nullptr;
    EXPECT_FALSE(getMixerCurrentShape(&current));
    EXPECT_EQ(current, nullptr);
    EXPECT_TRUE(mixer->textFor(object).isEmpty());
    EXPECT_FALSE(mixer->mergeMaskPicture(object, &current, QString()));
    object->Release();
}

TEST_F(PictureMixer, ThePresentationAsksTheHostsMixerOrNothing)
{
    open("vyp");
    KxShapePtr shape = addShape(QStringLiteral("S"), QRectF(0, 0, 10, 10));
    shape->mixKind = QStringLiteral("timeline");
    shape->diagramId = QStringLiteral("d1");
    control::setMixerCurrentShape(document, shape);
    oldapi::VmoShape *object = shapeObject(shape);
    // A null mixer would pass this check too; the ASSERT on getShapeMixKind below is what shows
    // that a mixer is there and answers.
    EXPECT_EQ(dynamic_cast<KxPicturePowerMixer *>(pictureMixer()), nullptr) << "the host's";
    QString kind, diagram;
    ASSERT_TRUE(getShapeMixKind(object, &kind, &diagram));
    EXPECT_EQ(kind, QStringLiteral("timeline"));
    EXPECT_EQ(diagram, QStringLiteral("d1"));
    oldapi::VmoShape *current = nullptr;
    ASSERT_TRUE(getMixerCurrentShape(&current));
    EXPECT_EQ(doctest::nameOf(current), QStringLiteral("S"));
    current->Release();

    control::setPictureMixerAvailable(false);
    EXPECT_EQ(pictureMixer(), nullptr) << "never the fallback";
    EXPECT_FALSE(getShapeMixKind(object, &kind, &diagram));
    // The group is a proper mask and picture pair, so the failures below can only come from the
    // absent mixer.
    KxShapePtr group = maskGroup();
    oldapi::VmoShape *groupObject = shapeObject(group);
    oldapi::VmoShape *merged = nullptr;
    EXPECT_FALSE(mergeMaskGroupPicture(groupObject, &merged, QString()));
    QImage image;
    EXPECT_EQ(renderMaskPicture(groupObject, &image, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_FALSE(isMaskPictureShape(groupObject, QString()));
    groupObject->Release();
    object->Release();
}

// One group's member names in order, with the status and the two names the split must give. The
// status does not promise both halves: S_OK can come with one of them empty.
struct SplitCase
{
    const char *name;
    QStringList members;
    HRESULT result;
    const char *picture; // "" for none
    const char *mask;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class MaskGroupSplit : public doctest::DocumentTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(MaskGroupSplit, NamesTellTheMaskFromThePicture)
{
    const SplitCase &c = GetParam();
    open("qir");
    QList<KxShapePtr> members;
    for (const QString &name : c.members)
        members.append(addShape(name, QRectF(0, 0, 10, 10)));
    KxShapePtr group = groupOf(members);
    // The split must answer the same for the group and for a member of it, so each case runs twice
    // over the same shapes.
    for (const KxShapePtr &asked : {group, members.first()}) {
        oldapi::VmoShape *object = shapeObject(asked);
        oldapi::VmoShape *picture = nullptr;
        oldapi::VmoShape *mask = nullptr;
        EXPECT_EQ(splitMaskGroup(object, &picture, &mask), c.result) << "the group or a member";
        // The name is read before the null checks below, so a half that was not found has to
        // compare equal to "".
        EXPECT_EQ(doctest::nameOf(picture), QLatin1String(c.picture));
        EXPECT_EQ(doctest::nameOf(mask), QLatin1String(c.mask));
        // The answer follows the mask alone: "TwoMasks" counts although it has no picture, and
        // "CapitalN" does not although its split returns S_OK.
        EXPECT_EQ(isMaskPictureShape(object, QString()), *c.mask != 0)
            << "the group test, in the spreadsheet";
        if (picture)
            picture->Release();
        if (mask)
            mask->Release();
        object->Release();
    }
}

// "normalMask" marks a mask with or without a suffix, and its case matters. When two members fall
// to the same half the later one is reported: "normalMask_2" in "TwoMasks" and "Picture 2" in
// "CapitalN". Three members are refused even when one of them is named as a mask.
const SplitCase kSplitCases[] = {
    {"MaskFirst",
     {QStringLiteral("normalMask_1"), QStringLiteral("Picture 2")},
     S_OK,
     "Picture 2",
     "normalMask_1"},
    {"WholeName",
     {QStringLiteral("Picture 2"), QStringLiteral("normalMask")},
     S_OK,
     "Picture 2",
     "normalMask"},
    {"CapitalN", {QStringLiteral("NormalMask_1"), QStringLiteral("Picture 2")}, S_OK, "Picture 2", ""},
    {"TwoMasks", {QStringLiteral("normalMask_1"), QStringLiteral("normalMask_2")}, S_OK, "", "normalMask_2"},
    {"ThreeMembers",
     {QStringLiteral("a"), QStringLiteral("normalMask_b"), QStringLiteral("c")},
     E_FAIL,
     "",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, MaskGroupSplit, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase> &info) { return info.param.name; });

TEST_F(PictureMixer, TheFallbackRendersTheCurrentSelectionWhateverShapeIsPassed)
{
    open("zolq");
    KxShapePtr red = addShape(QStringLiteral("Red"), QRectF(0, 0, 72, 72));
    red->fill = drawing::Fill(khost::codes::DrawingFillSolid);
    red->fill.setColor(drawing::Color::fromRgb(qRgb(255, 0, 0)));
    KxShapePtr other = addShape(QStringLiteral("Other"), QRectF(0, 0, 10, 10));
    // Red is selected while Other is passed below, so a red centre pixel shows that the selection
    // was drawn.
    select({red});
    IPicturePowerMixer *mixer = pictureMixer();
    QImage image;
    // A null shape is refused even though there is a selection to render.
    EXPECT_EQ(mixer->renderSelection(nullptr, &image, nullptr, nullptr, nullptr), E_FAIL);
    oldapi::VmoShape *object = shapeObject(other);
    QRectF rect;
    oldapi::VmoShapeRange *range = nullptr;
    ASSERT_EQ(mixer->renderSelection(object, &image, nullptr, &rect, &range), S_OK);
    // The rectangle is in the image's own pixels from (0, 0), not the shape's place on the page.
    EXPECT_EQ(rect, QRectF(0, 0, image.width(), image.height()));
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::red));
    ASSERT_NE(range, nullptr);
    range->Release();
    QImage masked;
    EXPECT_EQ(renderMaskPicture(object, &masked, nullptr, nullptr, nullptr), S_OK)
        << "no mask group: the selection";
    object->Release();
}

TEST_F(PictureMixer, TheFallbackInsertsBesideTheSelectedShapeWithItsSize)
{
    open("zolq");
    KxShapePtr selected = addShape(QStringLiteral("Sel"), QRectF(100, 50, 80, 40));
    KxPicturePowerMixer mixer;
    IKView *view = nullptr;
    KxApplication::coreApplication()->get_ActiveView(&view);
    oldapi::VmoShapes *shapes = nullptr;
    view->get_Shapes(&shapes);
    const QImage image = doctest::solidImage(8, 4, 0xffff0000);
    const QRectF rect(0, 0, 8, 4);
    oldapi::VmoShape *inserted = nullptr;
    const QString before = doctest::snapshot(document);
    // This call must come before select(): it shows that an insertion without a selection is
    // refused and adds nothing.
    EXPECT_FALSE(mixer.insertPictureShape(shapes, &image, &rect, &inserted)) << "nothing selected";
    EXPECT_EQ(doctest::snapshot(document), before);
    select({selected});
    ASSERT_TRUE(mixer.insertPictureShape(shapes, &image, &rect, &inserted));
    ASSERT_NE(inserted, nullptr);
    const KxShapePtr added = document->shapes(0).last();
    // The new shape lies 50 to the right of and 50 below the selected one, (100 + 50, 50 + 50),
    // and takes its 80 by 40 size instead of the image's 8 by 4.
    EXPECT_EQ(added->geometry, QRectF(150, 100, 80, 40));
    EXPECT_EQ(added->fill.type(), khost::codes::DrawingFillBlip);
    EXPECT_EQ(added->fill.blip().imageLayer().image().size(), QSize(8, 4));
    EXPECT_EQ(added->outline.fill().type(), khost::codes::DrawingFillNone);
    inserted->Release();
    shapes->Release();
    view->Release();
}

TEST_F(PictureMixer, TheBase64StepWritesTheBytesOrFails)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("out.bin")));
    // The file is passed closed, since writeBase64ToFile opens it for writing itself. The text
    // decodes to the five bytes "hello".
    ASSERT_EQ(writeBase64ToFile(file, QStringLiteral("aGVsbG8=")), S_OK);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello"));
    file.close();
    // The parent folders do not exist and are not made by the call, so the file cannot be opened
    // and the step fails.
    QFile missing(dir.filePath(QStringLiteral("no/such/folder/out.bin")));
    EXPECT_EQ(writeBase64ToFile(missing, QStringLiteral("aGVsbG8=")), E_FAIL);
    EXPECT_EQ(setShapePictureFromFile(nullptr, file.fileName()), E_FAIL);
}

// The merge through the fallback: the selection's rendering as a new picture
// with the size its picture reports, at the picture member's place.
TEST_F(PictureMixer, AMergedMaskGroupIsANewPictureAtThePicturesPlace)
{
    open("zolq");
    KxShapePtr group = maskGroup();
    select({group});
    oldapi::VmoShape *object = shapeObject(group);
    oldapi::VmoShape *merged = nullptr;
    ASSERT_TRUE(mergeMaskGroupPicture(object, &merged, QString()));
    ASSERT_NE(merged, nullptr);
    const KxShapePtr added = document->shapes(0).last();
    EXPECT_EQ(added->geometry.topLeft(), QPointF(10, 20));
    const QSize pixels = added->fill.blip().imageLayer().image().size();
    // The width follows the rendered pixels at 0.75 point each, so 96 pixels would give 72 points.
    // It is not copied from the group.
    EXPECT_FLOAT_EQ(static_cast<float>(added->geometry.width()), pixels.width() * 0.75f);
    merged->Release();
    object->Release();
}

// A merge that fails once the picture is in the document takes it out again.
TEST_F(PictureMixer, AMergeThatFailsAfterTheInsertionLeavesTheDocumentAsItWas)
{
    open("zolq");
    KxShapePtr group = maskGroup();
    select({group});
    picture->sizeReadable = false; // its place cannot be read
    oldapi::VmoShape *object = shapeObject(group);
    // Taken after sizeReadable is changed, so a difference could only come from the merge.
    const QString before = doctest::snapshot(document);
    oldapi::VmoShape *merged = nullptr;
    EXPECT_FALSE(mergeMaskGroupPicture(object, &merged, QString()));
    EXPECT_EQ(merged, nullptr);
    EXPECT_EQ(doctest::snapshot(document), before);
    object->Release();
}

TEST_F(PictureMixer, ThePresentationsMergeGoesThroughTheHostsMixer)
{
    open("vyp");
    // Nothing is selected here: the host's mixer finds what to merge from the object it is passed.
    KxShapePtr group = maskGroup();
    oldapi::VmoShape *object = shapeObject(group);
    oldapi::VmoShape *merged = nullptr;
    ASSERT_TRUE(mergeMaskGroupPicture(object, &merged, QString()));
    const KxShapePtr added = document->shapes(0).last();
    EXPECT_EQ(added->type, khost::codes::ShapePicture);
    EXPECT_EQ(added->geometry, QRectF(10, 20, 72, 72)) << "96 pixels at 96 dpi are 72 points";
    merged->Release();
    object->Release();
}

} // namespace
