/*
 * Checks how colours and fills are read from drawing XML, how a mask fill file is put on a shape,
 * and how the picture and mask of a selection are found. The colour and fill tests need nothing
 * but parsed text. The others open a document through the support fixture, change its model shapes
 * directly and call the functions under test with the shapes' reference-counted objects, which
 * have to be released before the document goes. Success is judged by the model, the undo step
 * names and painted pixels; refusals by the answer code, mostly together with an unchanged
 * snapshot of the document.
 */
#include "documenttestsupport.h"

#include "kxdrawingfill.h"
#include "kxshapeaccess.h"

#include <kformattransguard.h>
#include <kpt.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

namespace {

namespace control = khost::control;

// Namespace processing is off, so the "a:" prefix, which the snippets never declare, simply stays
// part of the tag name. The caller supplies the document so that the tree outlives this call. A
// failed parse is reported with EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
QDomElement rootOf(QDomDocument &document, const char *xml)
{
    EXPECT_TRUE(document.setContent(QString::fromUtf8(xml), false)) << xml;
    return document.documentElement();
}

struct TransformExpectation
{
    drawing::TransformOperation operation;
    double value;
};

struct ColorCase
{
    const char *name;
    const char *xml;
    QRgb painted; // the colour the host paints
    // In the order of the child elements, since the test compares index by index.
    std::vector<TransformExpectation> transforms;
};

// The test framework finds this overload by argument lookup and prints the case name when a test
// fails, instead of the raw bytes of the struct.
void PrintTo(const ColorCase &c, std::ostream *os)
{
    *os << c.name;
}

class DrawingColors : public ::testing::TestWithParam<ColorCase>
{
};

// The codes and values passed to the drawing interface, and what it paints.
TEST_P(DrawingColors, PassTheTransformCodesAndPaint)
{
    const ColorCase &c = GetParam();
    QDomDocument document;
    const drawing::Color color = parseDrawingColor(rootOf(document, c.xml));
    ASSERT_TRUE(color.isValid());
    const QVector<drawing::Color::Transform> transforms = color.transforms();
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(static_cast<size_t>(transforms.size()), c.transforms.size());
    for (int i = 0; i < transforms.size(); ++i) {
        EXPECT_EQ(transforms.at(i).operation, c.transforms.at(static_cast<size_t>(i)).operation);
        EXPECT_DOUBLE_EQ(transforms.at(i).value, c.transforms.at(static_cast<size_t>(i)).value);
    }
    const QColor painted = color.toQColor();
    // One step of tolerance per channel covers rounding: half of 255 is 127.5, which may end as
    // 127 or 128.
    EXPECT_NEAR(painted.red(), qRed(c.painted), 1);
    EXPECT_NEAR(painted.green(), qGreen(c.painted), 1);
    EXPECT_NEAR(painted.blue(), qBlue(c.painted), 1);
    EXPECT_NEAR(painted.alpha(), qAlpha(c.painted), 1);
}

// Some results worked out: shade 0.5 turns FF8000 into 127.5, 64, 0; tint 0.5 takes black half way
// to white. Luminance L becomes 0.6 L + 0.4 under lumMod 60000 and lumOff 40000. Grey has no
// saturation, so doubling it changes nothing. The hslClr value "ff" is read as the number
// 0x0000ff, which is blue. In the last case the unknown gamma child leaves no transform, while the
// unreadable shade value counts as 0 and paints green as black.
const ColorCase kColorCases[] = {
    {"RgbWithAlpha",
     R"(<a:srgbClr val="ff0000"><a:alpha val="50000"/></a:srgbClr>)",
     qRgba(255, 0, 0, 128),
     {{drawing::TransformAlpha, 0.5}}},
    {"ShadeHalves",
     R"(<a:srgbClr val="FF8000"><a:shade val="50000"/></a:srgbClr>)",
     qRgb(128, 64, 0),
     {{drawing::TransformShade, 0.5}}},
    {"TintHalfWayToWhite",
     R"(<a:srgbClr val="000000"><a:tint val="50000"/></a:srgbClr>)",
     qRgb(128, 128, 128),
     {{drawing::TransformTint, 0.5}}},
    {"SchemeWithLumModAndLumOff",
     R"(<a:schemeClr val="accent1"><a:lumMod val="60000"/><a:lumOff val="40000"/></a:schemeClr>)",
     qRgb(0x8F, 0xAA, 0xDC), // the theme's "accent 1, lighter 40%"
     {{drawing::TransformLumMod, 0.6}, {drawing::TransformLumOff, 0.4}}},
    {"SatModOfGrey",
     R"(<a:srgbClr val="808080"><a:satMod val="200000"/></a:srgbClr>)",
     qRgb(128, 128, 128),
     {{drawing::TransformSatMod, 2.0}}},
    {"PresetRed", R"(<a:prstClr val="red"/>)", qRgb(255, 0, 0), {}},
    {"SystemColourIsReadAsRgb", R"(<a:sysClr val="windowText"/>)", qRgb(0, 0, 0), {}},
    {"HslValueInBase16", R"(<a:hslClr val="ff"/>)", qRgb(0, 0, 255), {}},
    {"UnknownChildrenAreSkipped",
     R"(<a:srgbClr val="00ff00"><a:gamma/><a:shade val="x"/></a:srgbClr>)",
     qRgb(0, 0, 0),
     {{drawing::TransformShade, 0.0}}},
};

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, DrawingColors, ::testing::ValuesIn(kColorCases),
                         [](const ::testing::TestParamInfo<ColorCase> &info) { return info.param.name; });

TEST(DrawingFills, SolidFillsLookOnlyAtSchemeAndRgbChildren)
{
    drawing::Fill fill;
    // The same preset colour is valid when parsed on its own, but inside a solid fill it is passed
    // over. The parse still succeeds and the fill is solid, so a caller has to check the colour
    // separately from the type.
    ASSERT_TRUE(
        parseDrawingFillXml(QStringLiteral(R"(<a:solidFill><a:prstClr val="red"/></a:solidFill>)"), fill));
    EXPECT_EQ(fill.type(), khost::codes::DrawingFillSolid);
    EXPECT_FALSE(fill.color().isValid());
    // The rgb child stands first in the text, yet the scheme child wins: the choice goes by kind,
    // not by document order.
    ASSERT_TRUE(parseDrawingFillXml(
        QStringLiteral(R"(<a:solidFill><a:srgbClr val="0000ff"/><a:schemeClr val="accent2"/></a:solidFill>)"),
        fill));
    EXPECT_EQ(fill.color().scheme(), drawing::SchemeAccent2) << "the scheme colour first";
    QDomDocument document;
    // Null elements are accepted and give an invalid colour or a null fill, so callers need not
    // test for an absent child first.
    EXPECT_EQ(parseDrawingColor(QDomElement()).isValid(), false);
    EXPECT_TRUE(parseGradientFill(QDomElement()).isNull());
    EXPECT_EQ(parseDrawingColor(rootOf(document, R"(<a:schemeClr val="nosuch"/>)")).scheme(),
              drawing::SchemeNone);
}

TEST(DrawingFills, GradientsTakeStopsAndTheLinearShade)
{
    drawing::Fill fill;
    // The middle stop has neither a position nor a colour kind that is looked at, and still counts
    // as a stop, so the list has three entries. Position 100000 becomes 1.0, while the angle keeps
    // the number from the file unscaled.
    ASSERT_TRUE(parseDrawingFillXml(QStringLiteral(R"(<a:gradFill><a:gsLst>
        <a:gs pos="0"><a:srgbClr val="ff0000"/></a:gs>
        <a:gs><a:prstClr val="blue"/></a:gs>
        <!-- a comment is no stop -->
        <a:gs pos="100000"><a:schemeClr val="accent1"/></a:gs>
        </a:gsLst><a:lin ang="5400000" scaled="1"/></a:gradFill>)"),
                                    fill));
    EXPECT_EQ(fill.type(), khost::codes::DrawingFillGradient);
    ASSERT_EQ(fill.stops().size(), 3);
    EXPECT_DOUBLE_EQ(fill.stops().at(0).position, 0.0);
    EXPECT_DOUBLE_EQ(fill.stops().at(1).position, 0.0) << "no pos";
    EXPECT_FALSE(fill.stops().at(1).color.isValid()) << "a preset colour is not looked at";
    EXPECT_DOUBLE_EQ(fill.stops().at(2).position, 1.0);
    EXPECT_EQ(fill.linearAngle(), 5400000);
    EXPECT_TRUE(fill.angleScaled());
    // The fill still holds the three stops from above. Parsing a gradient without a stop list has
    // to empty them, which shows that a successful parse replaces the old gradient rather than
    // adding to it.
    ASSERT_TRUE(parseDrawingFillXml(QStringLiteral(R"(<a:gradFill><a:lin scaled="0"/></a:gradFill>)"), fill));
    EXPECT_FALSE(fill.angleScaled());
    EXPECT_TRUE(fill.stops().isEmpty());
}

TEST(DrawingFills, TextWithoutRootLeavesTheFill)
{
    drawing::Fill fill(khost::codes::DrawingFillSolid);
    // Empty text, an unclosed element, plain words and a mismatched end tag. The fill starts as
    // solid so that a reset on failure would show.
    for (const char *xml : {"", "<a:solidFill>", "not xml at all", "<a:solidFill></a:gradFill>"}) {
        EXPECT_FALSE(parseDrawingFillXml(QString::fromUtf8(xml), fill)) << xml;
        EXPECT_EQ(fill.type(), khost::codes::DrawingFillSolid);
    }
    drawing::Fill untouched;
    // True here means that the text had a root, not that a fill was set. A caller that needs a
    // fill must look at the result too; the PatternRoot case further down expects MaskFileInvalid
    // for such a root.
    EXPECT_TRUE(parseDrawingFillXml(QStringLiteral("<a:pattFill/>"), untouched));
    EXPECT_TRUE(untouched.isNull()) << "another root leaves it";
}

// Gives each test one shape of 72 by 72 points without a fill, its object, and a private folder
// for the files to apply.
class MaskFillChange : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        open("vyp");
        shape = addShape(QStringLiteral("Mask"), QRectF(0, 0, 72, 72));
        object = shapeObject(shape);
    }
    void TearDown() override
    {
        // Released before the base class tears down the document that the shape belongs to.
        object->Release();
        doctest::DocumentTest::TearDown();
    }
    // Returns the full path of the new file. The QFile is closed when it goes out of scope, so the
    // content is on disk by the time the caller uses the path.
    QString write(const char *name, const QByteArray &content)
    {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Removed with its files when the fixture is destroyed, so file names may repeat between
    // tests.
    QTemporaryDir dir;
    KxShapePtr shape;
    // Holds a reference from SetUp to TearDown; tests must not release it themselves.
    oldapi::VmoShape *object = nullptr;
};

TEST_F(MaskFillChange, SetsTheFillInOneUndoStepAndPaintsIt)
{
    const QString path = write("mask.xml", R"(<a:solidFill><a:srgbClr val="0000ff"/></a:solidFill>)");
    ASSERT_EQ(applyMaskFillFile(object, path), MaskApplied);
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("change mask")});
    // The area is in twips, 20 to the point, so 1440 by 1440 is exactly the 72 by 72 point shape.
    // Scaled to 10 by 10 pixels, pixel (5, 5) lies well inside it, away from blended edges.
    const QImage painted = control::paintShapes({shape}, QRectF(0, 0, 1440, 1440), QSize(10, 10));
    EXPECT_EQ(QColor(painted.pixel(5, 5)), QColor(Qt::blue));
    ASSERT_TRUE(document->undo());
    // The shape had no fill before, so a single undo must bring back the null fill and not an
    // empty solid one.
    EXPECT_TRUE(shape->fill.isNull());
}

struct FailureCase
{
    const char *name;
    const char *file; // null: no file
    QByteArray content;
    int code;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Adds the parameter through WithParamInterface because the fixture is already a test class;
// TestWithParam would bring in a second test base.
class MaskFillFailures : public MaskFillChange, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(MaskFillFailures, AnswerTheirCodeAndLeaveTheDocument)
{
    const FailureCase &c = GetParam();
    const QString path = c.file ? write(c.file, c.content) : dir.filePath(QStringLiteral("missing.xml"));
    // Taken after the file is written and just before the call, so a difference can come only from
    // applying the file.
    const QString before = doctest::snapshot(document);
    EXPECT_EQ(applyMaskFillFile(object, path), c.code);
    EXPECT_EQ(doctest::snapshot(document), before);
}

// The pattern and picture roots are well-formed XML and are still refused. The last case starts
// with the very fill that succeeds in the test above and pads it with a comment of 5,242,880
// characters, so the size alone is what makes it invalid.
const FailureCase kFailureCases[] = {
    {"Missing", nullptr, {}, MaskFileMissing},
    {"Empty", "empty.xml", {}, MaskFileInvalid},
    {"Malformed", "broken.xml", "<a:solidFill><a:srgbClr", MaskFileInvalid},
    {"PatternRoot", "pattern.xml", "<a:pattFill prst=\"pct5\"/>", MaskFileInvalid},
    {"PictureRoot", "blip.xml", "<a:blipFill/>", MaskFileInvalid},
    {"PastTheBound", "large.xml",
     QByteArray("<a:solidFill><a:srgbClr val=\"0000ff\"/></a:solidFill><!--") +
         QByteArray(5 * 1024 * 1024, 'x') + QByteArray("-->"),
     MaskFileInvalid},
};

INSTANTIATE_TEST_SUITE_P(Cases, MaskFillFailures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(MaskFillChange, AFolderCannotBeRead)
{
    // The path exists, so the answer differs from that for a missing file, but a folder cannot be
    // opened for reading.
    EXPECT_EQ(applyMaskFillFile(object, dir.path()), MaskFileUnreadable);
}

TEST_F(MaskFillChange, NoShapeOrAShapeThatTakesNoFill)
{
    const QString path = write("mask.xml", R"(<a:solidFill><a:srgbClr val="0000ff"/></a:solidFill>)");
    EXPECT_EQ(applyMaskFillFile(nullptr, path), MaskNoShapeGiven);
    shape->fillWritable = false;
    const QString before = doctest::snapshot(document);
    EXPECT_EQ(applyMaskFillFile(object, path), MaskFillNotSet) << "a failure, never 0";
    EXPECT_EQ(doctest::snapshot(document), before);
    // Made writable again so that the absent fill is the one remaining reason for the refusal.
    shape->fillWritable = true;
    shape->hasFill = false;
    EXPECT_EQ(applyMaskFillFile(object, path), MaskFillNotSet) << "no fill to set";
}

TEST_F(MaskFillChange, InsideTheStaticTransactionItRenamesItAndCommitsNothing)
{
    const QString path =
        write("mask.xml", R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="ff0000"/></a:gs>
        </a:gsLst></a:gradFill>)");
    // With a transaction already open, applying the fill joins it. The open step changes its name
    // from "static" to "change mask", and the undo list stays empty until the transaction ends,
    // which then yields a single step.
    ASSERT_TRUE(control::beginStaticTransaction(document, QStringLiteral("static")));
    ASSERT_EQ(applyMaskFillFile(object, path), MaskApplied);
    EXPECT_EQ(KFormatStaticTransGuard::instance()->stepName(), QStringLiteral("change mask"));
    EXPECT_TRUE(document->undoStepNames().isEmpty());
    ASSERT_TRUE(control::endStaticTransaction());
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("change mask")});
    EXPECT_EQ(shape->fill.type(), khost::codes::DrawingFillGradient);
}

TEST_F(MaskFillChange, BoundsAreCopiedOnlyFromAShapeWithArea)
{
    KxShapePtr source = addShape(QStringLiteral("Src"), QRectF(5, 6, 70, 80));
    KxShapePtr flat = addShape(QStringLiteral("Flat"), QRectF(1, 2, 0, 80));
    oldapi::VmoShape *sourceObject = shapeObject(source);
    oldapi::VmoShape *flatObject = shapeObject(flat);
    // The target comes first and the source second. The flat shape is 0 wide and 80 high, so one
    // zero side is enough to leave the target's bounds alone.
    copyShapeBounds(object, flatObject);
    EXPECT_EQ(shape->geometry, QRectF(0, 0, 72, 72));
    copyShapeBounds(object, sourceObject);
    EXPECT_EQ(shape->geometry, QRectF(5, 6, 70, 80));
    // There is no result to check; the call just has to return with a null target.
    copyShapeBounds(nullptr, sourceObject);
    sourceObject->Release();
    flatObject->Release();
}

class MaskedSelection : public doctest::DocumentTest
{
};

TEST_F(MaskedSelection, TheGroupsPictureAndMaskOrItsFirstMember)
{
    open("zolq");
    KxShapePtr picture =
        addPicture(QStringLiteral("Pic"), QRectF(0, 0, 10, 10), doctest::solidImage(4, 4, 0xff00ff00));
    KxShapePtr mask = addShape(QStringLiteral("normalMask_Pic"), QRectF(0, 0, 10, 10));
    // The mask is listed before the picture, so taking the members by position would swap the two
    // results checked below.
    KxShapePtr group = groupOf({mask, picture});
    KxShapePtr a = addShape(QStringLiteral("a"), QRectF(0, 0, 10, 10));
    KxShapePtr b = addShape(QStringLiteral("b"), QRectF(0, 0, 10, 10));
    KxShapePtr c = addShape(QStringLiteral("c"), QRectF(0, 0, 10, 10));
    KxShapePtr three = groupOf({a, b, c}, QStringLiteral("Three"));
    oldapi::VmoShape *outPicture = nullptr;
    oldapi::VmoShape *outMask = nullptr;
    EXPECT_EQ(getSelectedMaskGroupShapes(&window, &outPicture, &outMask), E_FAIL) << "nothing selected";
    select({group, three});
    EXPECT_EQ(getSelectedMaskGroupShapes(&window, &outPicture, &outMask), E_FAIL) << "two selected";
    select({group});
    ASSERT_EQ(getSelectedMaskGroupShapes(&window, &outPicture, &outMask), S_OK);
    EXPECT_EQ(doctest::nameOf(outPicture), QStringLiteral("Pic"));
    EXPECT_EQ(doctest::nameOf(outMask), QStringLiteral("normalMask_Pic"));
    outPicture->Release();
    outMask->Release();
    // Cleared so that the null mask expected from the next call cannot be confused with a pointer
    // already released.
    outPicture = outMask = nullptr;
    // None of the three members is a picture with its mask, so the first member is handed out as
    // the picture and the mask stays null, still with S_OK.
    select({three});
    ASSERT_EQ(getSelectedMaskGroupShapes(&window, &outPicture, &outMask), S_OK);
    EXPECT_EQ(doctest::nameOf(outPicture), QStringLiteral("a"));
    EXPECT_EQ(outMask, nullptr);
    outPicture->Release();

    QImage image;
    select({group});
    ASSERT_TRUE(getMaskedSelectionPictureImage(&window, image));
    EXPECT_EQ(image.size(), QSize(4, 4)) << "the picture at its natural size";
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::green));
}

TEST_F(MaskedSelection, APictureIsItsOwnOrATexturesOnly)
{
    open("qir");
    KxShapePtr picture =
        addPicture(QStringLiteral("Pic"), QRectF(0, 0, 10, 10), doctest::solidImage(3, 2, 0xff0000ff));
    KxShapePtr textured = addShape(QStringLiteral("Tex"), QRectF(0, 0, 10, 10));
    textured->fill = drawing::Fill(khost::codes::DrawingFillBlip);
    textured->fill.setBlip(drawing::Blip(drawing::PictureLayer(doctest::solidImage(5, 5, 0xffff0000), 7)));
    textured->objectFillType = khost::codes::ObjectFillTextured;
    KxShapePtr pictureFill = addShape(QStringLiteral("PicFill"), QRectF(0, 0, 10, 10));
    // Both shapes carry the same picture fill. They differ in objectFillType alone, so that value
    // decides whether the fill counts as the shape's picture.
    pictureFill->fill = textured->fill;
    pictureFill->objectFillType = khost::codes::ObjectFillPicture;
    KxShapePtr plain = addShape(QStringLiteral("Plain"), QRectF(0, 0, 10, 10));
    struct Row
    {
        KxShapePtr shape;
        bool has;
        QSize size;
    } rows[] = {{picture, true, QSize(3, 2)},
                {textured, true, QSize(5, 5)},
                {pictureFill, false, QSize()},
                {plain, false, QSize()}};
    for (const Row &row : rows) {
        oldapi::VmoShape *object = shapeObject(row.shape);
        drawing::AbstractShape *core = getCoreShapeFromShape(object);
        // Fresh for each row, so a width of 0 shows that nothing was stored by the refused call.
        kpt::VariantImage image;
        EXPECT_EQ(getShapePictureImage(core, &image), row.has) << row.shape->name.toStdString();
        EXPECT_EQ(image.orgWidth(), row.size.isValid() ? row.size.width() : 0);
        QImage rendered;
        EXPECT_EQ(renderShapePicture(core, rendered), row.has ? S_OK : E_FAIL);
        object->Release();
    }
    EXPECT_FALSE(getShapePictureImage(nullptr, nullptr));
}

TEST_F(MaskedSelection, ThePreviewPictureOfASelectedPictureOrNothing)
{
    open("zolq");
    // The function returns nothing, so a marked pixel is the means to see whether the image was
    // touched.
    QImage image = doctest::solidImage(1, 1, 0xff123456);
    getSelectionPictureImage(&window, image);
    EXPECT_EQ(image.pixel(0, 0), 0xff123456u) << "nothing selected: left alone";
    KxShapePtr picture =
        addPicture(QStringLiteral("Pic"), QRectF(0, 0, 10, 10), doctest::solidImage(6, 6, 0xffff0000));
    select({picture});
    getSelectionPictureImage(&window, image);
    EXPECT_EQ(image.size(), QSize(6, 6));
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(getMainWindowSelection(nullptr), nullptr);
    EXPECT_NE(getMainWindowSelection(&window), nullptr);
}

} // namespace
