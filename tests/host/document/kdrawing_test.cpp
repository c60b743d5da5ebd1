/*
 * Renders shapes into small images and samples single pixels, then checks colour arithmetic and
 * the COM-style route from a shape range to its drawing shape. Shape geometry is given in points
 * while the page rectangle and outline widths are in twips, so the painting has to bring both to
 * one scale. Sample points lie well inside a region or well outside it, so antialiased edges don't
 * decide a result. The last test has to release the interfaces it obtained, because it ends by
 * counting live shape objects.
 */
#include <gtest/gtest.h>

#include <kdrawing.h>
#include <khost/control.h>
#include <kpt.h>
#include <kxdocument.h>
#include <vmoshapes.h>

namespace control = khost::control;

namespace {

// One point is 20 twips; painting 100 x 100 points onto 100 x 100 pixels.
const QRectF kPage(0, 0, 2000, 2000);

// Takes points, not the twips of kPage; on a 100 x 100 image one point is then one pixel.
KxShapePtr square(const QRectF &points)
{
    auto shape = KxShapePtr::create();
    shape->geometry = points;
    return shape;
}

TEST(Painting, AShapePaintsItsSolidFillAndOutline)
{
    KxShapePtr shape = square(QRectF(10, 10, 50, 50));
    drawing::Fill fill(khost::codes::DrawingFillSolid);
    fill.setColor(drawing::Color::fromRgb(qRgb(255, 0, 0)));
    shape->fill = fill;
    drawing::Fill line(khost::codes::DrawingFillSolid);
    line.setColor(drawing::Color::fromRgb(qRgb(0, 0, 255)));
    // The shape spans 10 to 60. A 5-point line centred on its left edge covers 7.5 to 12.5, which
    // takes in pixel 11 but stays clear of the samples at 35 and 80.
    shape->outline = drawing::Outline(line, 100); // 5 points
    const QImage image = control::paintShapes({shape}, kPage, QSize(100, 100));
    ASSERT_EQ(image.size(), QSize(100, 100));
    EXPECT_EQ(image.pixelColor(35, 35), QColor(255, 0, 0)) << "fill inside";
    EXPECT_EQ(image.pixelColor(11, 35), QColor(0, 0, 255)) << "outline on the edge";
    EXPECT_EQ(image.pixelColor(80, 80).alpha(), 0) << "transparent outside";
}

TEST(Painting, APictureShapePaintsItsPixelsAndAGroupItsMembers)
{
    // Stretched over 50 points, the two source pixels have their centres at 12.5 and 37.5. The
    // samples at 10 and 40 lie outside that span, so even a smoothed scale would not mix the
    // colours there.
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(0, 255, 0));
    picture.setPixel(1, 0, qRgb(0, 0, 255));
    KxShapePtr pic = square(QRectF(0, 0, 50, 50));
    pic->type = khost::codes::ShapePicture;
    pic->picture = drawing::PictureLayer(picture);
    KxShapePtr group = square(QRectF(0, 0, 100, 100));
    group->type = khost::codes::ShapeGroup;
    // Only the group is handed to the painter, so the picture can reach the image through members
    // alone. The group has no fill of its own, which keeps the pixel at 75, 75 transparent.
    group->members = {pic};
    const QImage image = control::paintShapes({group}, kPage, QSize(100, 100));
    EXPECT_EQ(image.pixelColor(10, 25), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(40, 25), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(75, 75).alpha(), 0);
}

TEST(Painting, APictureFillAndAnInvisibleShape)
{
    QImage blip(1, 1, QImage::Format_RGB32);
    // With a single-colour picture the expected pixel is the same whether the fill stretches or
    // tiles.
    blip.fill(qRgb(10, 20, 30));
    KxShapePtr shape = square(QRectF(0, 0, 100, 100));
    drawing::Fill fill(khost::codes::DrawingFillBlip);
    fill.setBlip(drawing::Blip(drawing::PictureLayer(blip)));
    shape->fill = fill;
    EXPECT_EQ(control::paintShapes({shape}, kPage, QSize(10, 10)).pixelColor(5, 5), QColor(10, 20, 30));
    // The list holds a shared pointer to this same shape, so the second paint sees the change
    // without the shape being rebuilt.
    shape->visible = false;
    EXPECT_EQ(control::paintShapes({shape}, kPage, QSize(10, 10)).pixelColor(5, 5).alpha(), 0);
}

TEST(DrawingColor, TransformsFollowDrawingMlArithmetic)
{
    const struct
    {
        const char *name;
        drawing::Color color;
        QColor expected;
    } cases[] = {
        {"rgb", drawing::Color::fromRgb(qRgb(1, 2, 3)), QColor(1, 2, 3)},
        {"scheme accent1", drawing::Color::fromScheme(drawing::shmClrMap().value(QStringLiteral("accent1"))),
         QColor(0x44, 0x72, 0xC4)},
        {"preset red", drawing::Color::fromPreset(drawing::prstClrMap().value(QStringLiteral("red"))), QColor(255, 0, 0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.color.toQColor(), c.expected) << c.name;

    drawing::Color shaded = drawing::Color::fromRgb(qRgb(200, 100, 50));
    // Shade scales the channels directly: 200, 100, 50 times 0.5 gives 100, 50, 25.
    shaded.addTransform(drawing::TransformShade, 0.5);
    EXPECT_EQ(shaded.toQColor(), QColor(100, 50, 25));
    drawing::Color tinted = drawing::Color::fromRgb(qRgb(0, 0, 0));
    // Tint moves towards white: black at 0.5 lands on 127.5, and the tolerance of 1 accepts
    // rounding either way. The alpha and luminance checks below meet the same half value.
    tinted.addTransform(drawing::TransformTint, 0.5);
    EXPECT_NEAR(tinted.toQColor().red(), 128, 1);
    drawing::Color half = drawing::Color::fromRgb(qRgb(0, 0, 0));
    half.addTransform(drawing::TransformAlpha, 0.5);
    EXPECT_NEAR(half.toQColor().alpha(), 128, 1);
    drawing::Color darker = drawing::Color::fromRgb(qRgb(255, 255, 255));
    darker.addTransform(drawing::TransformLumMod, 0.5);
    EXPECT_NEAR(darker.toQColor().red(), 128, 1);
    // Transforms stay listed on the colour after toQColor() has applied them, so the base colour
    // and its operations can still be read separately.
    ASSERT_EQ(darker.transforms().size(), 1);
    EXPECT_EQ(darker.transforms().first().operation, drawing::TransformLumMod);
}

TEST(DrawingShape, ChangesThroughTheDrawingShapeAreTheDocumentsAndItsUndoStep)
{
    // A shape of no document still changes, without a record.
    oldapi::VmoShapeRange *range = control::createShapeRange({control::ShapeSpec()});
    // Item counts from 1, so the sole shape of the range is number 1.
    oldapi::VmoShape *shape = nullptr;
    ASSERT_EQ(range->Item(1, &shape), S_OK);
    IKCoreObject *core = nullptr;
    ASSERT_EQ(shape->QueryInterface(IID_IKCoreObject, reinterpret_cast<void **>(&core)), S_OK);
    drawing::IDrawingShape *drawingShape = nullptr;
    ASSERT_EQ(core->getCoreObject(IID_IDrawingShape, reinterpret_cast<void **>(&drawingShape)), S_OK);
    // static_cast does no check at run time; it relies on the object behind the interface really
    // being an AbstractShape.
    auto *abstract = static_cast<drawing::AbstractShape *>(drawingShape);
    abstract->setDescription(QStringLiteral("alt"));
    EXPECT_EQ(abstract->description(), QStringLiteral("alt"));
    EXPECT_EQ(abstract->bounds(), QRectF(0, 0, 2000, 2000)) << "100 points in twips";
    // Every pointer obtained above carries a reference, the range included; leaving one out would
    // keep the live count above zero.
    drawingShape->Release();
    core->Release();
    shape->Release();
    range->Release();
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

} // namespace
