#include "documenttestsupport.h"

#include "kxshaperender.h"

#include <kpt.h>

#include <QPixmap>

#include <cmath>

namespace {

namespace control = khost::control;

struct MappingCase
{
    const char *name;
    KxPixelMapping mapping;
    QRectF twips;
    QRectF pixels;
};

void PrintTo(const MappingCase &c, std::ostream *os)
{
    *os << c.name;
}

class PixelMapping : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P(PixelMapping, ScalesByScaleAndResolutionOver1440)
{
    const MappingCase &c = GetParam();
    QRectF rect = c.twips;
    mapRectToPixels(c.mapping, rect);
    EXPECT_DOUBLE_EQ(rect.x(), c.pixels.x());
    EXPECT_DOUBLE_EQ(rect.y(), c.pixels.y());
    EXPECT_DOUBLE_EQ(rect.width(), c.pixels.width());
    EXPECT_DOUBLE_EQ(rect.height(), c.pixels.height());
}

const MappingCase kMappingCases[] = {
    {"OneInchAt96",
     {1, 1, 96, 96, 0, 0},
     QRectF(0, 0, 1441, 721),
     QRectF(0, 0, 1441 * 96.0 / 1440, 721 * 96.0 / 1440)},
    {"ScaledTwiceAt144", {2, 0.5, 144, 144, 0, 0}, QRectF(1440, 1440, 720, 720), QRectF(288, 72, 144, 36)},
    {"OffsetsMoveOnlyThePosition",
     {1, 1, 96, 96, 10, -5},
     QRectF(1440, 0, 1440, 1440),
     QRectF(106, -5, 96, 96)},
};

INSTANTIATE_TEST_SUITE_P(Cases, PixelMapping, ::testing::ValuesIn(kMappingCases),
                         [](const ::testing::TestParamInfo<MappingCase> &info) { return info.param.name; });

class ShapeRendering : public doctest::DocumentTest
{
protected:
    // The drawing-layer list of a range over `nodes` (one reference).
    IKShapeList *listOf(const QList<KxShapePtr> &nodes)
    {
        oldapi::VmoShapeRange *range = control::createShapeRange(document, nodes);
        IKShapeRangeCore *core = nullptr;
        range->QueryInterface(IID_IKShapeRangeCore, reinterpret_cast<void **>(&core));
        IKShapeList *list = nullptr;
        core->getShapeList(IID_IKShapeList, reinterpret_cast<void **>(&list));
        core->Release();
        range->Release();
        return list;
    }
    static int pixelsOf(double twips, double dpi)
    {
        return static_cast<int>(std::ceil(twips * dpi / 1440.0));
    }
    KxShapePtr coloured(const QString &name, const QRectF &points, QRgb rgb)
    {
        KxShapePtr shape = addShape(name, points);
        shape->fill = drawing::Fill(khost::codes::DrawingFillSolid);
        shape->fill.setColor(drawing::Color::fromRgb(rgb));
        return shape;
    }
};

TEST_F(ShapeRendering, KnownShapesArePaintedAtTheirPlacesOnWhite)
{
    open("zolq");
    const double dpi = QPixmap(1, 1).logicalDpiX();
    KxShapePtr red = coloured(QStringLiteral("Red"), QRectF(72, 72, 72, 36), qRgb(255, 0, 0));
    KxShapePtr blue = coloured(QStringLiteral("Blue"), QRectF(144, 72, 36, 36), qRgb(0, 0, 255));
    IKShapeList *list = listOf({red, blue});
    QImage image;
    ASSERT_EQ(renderShapesToImage(list, 1.0, 1.0, &image), S_OK);
    // Bounds 2160 x 720 twips, one unit added on each side.
    EXPECT_EQ(image.size(), QSize(pixelsOf(2161, dpi), pixelsOf(721, dpi)));
    const int unit = static_cast<int>(dpi / 2); // half an inch
    EXPECT_EQ(QColor(image.pixel(unit / 2, unit / 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(unit * 2 + unit / 2, unit / 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(unit * 2 + unit / 2, unit - 1)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(unit * 2 + unit / 2, unit)), QColor(Qt::white)) << "the added unit";
    // Twice the scale: twice the pixels.
    QImage scaled;
    ASSERT_EQ(renderShapesToImage(list, 2.0, 2.0, &scaled), S_OK);
    EXPECT_EQ(scaled.size(), QSize(pixelsOf(2 * 2161, dpi), pixelsOf(2 * 721, dpi)));
    EXPECT_EQ(QColor(scaled.pixel(unit * 5, unit)), QColor(Qt::blue));
    list->Release();
}

struct BitmapCase
{
    const char *name;
    KxPixelMapping mapping;
    QRectF bounds;
    QSize size;
};

void PrintTo(const BitmapCase &c, std::ostream *os)
{
    *os << c.name;
}

class RenderBitmapSize : public ::testing::TestWithParam<BitmapCase>
{
};

// The added unit rounds up: 1440 x 720 twips at scale 1 and 96 dpi need 97 x 49 pixels.
TEST_P(RenderBitmapSize, IsTheBoundsPlusOneUnitRoundedUpOrRefused)
{
    const BitmapCase &c = GetParam();
    EXPECT_EQ(renderBitmapSize(c.mapping, c.bounds), c.size);
}

const BitmapCase kBitmapCases[] = {
    {"InchByHalfInchAt96", {1, 1, 96, 96, 0, 0}, QRectF(0, 0, 1440, 720), QSize(97, 49)},
    {"NothingIsOnePixel", {1, 1, 96, 96, 0, 0}, QRectF(), QSize(1, 1)},
    {"TheOffsetIsNoSize", {1, 1, 96, 96, 500, 500}, QRectF(300, 300, 1440, 720), QSize(97, 49)},
    {"At144Dpi", {1, 1, 144, 144, 0, 0}, QRectF(0, 0, 1440, 720), QSize(145, 73)},
    {"LastSideAllowed", {1, 1, 96, 96, 0, 0}, QRectF(0, 0, 16384 * 15 - 1, 15), QSize(16384, 2)},
    {"SideOverTheBound", {1, 1, 96, 96, 0, 0}, QRectF(0, 0, 16384 * 15, 15), QSize()},
    {"PixelsOverTheBound", {1, 1, 96, 96, 0, 0}, QRectF(0, 0, 6000 * 15, 6000 * 15), QSize()},
    {"ZeroScale", {0, 1, 96, 96, 0, 0}, QRectF(0, 0, 1440, 720), QSize()},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderBitmapSize, ::testing::ValuesIn(kBitmapCases),
                         [](const ::testing::TestParamInfo<BitmapCase> &info) { return info.param.name; });

TEST_F(ShapeRendering, AnEmptyListIsOnePixelOfWhite)
{
    open("zolq");
    IKShapeList *list = listOf({});
    QImage image;
    ASSERT_EQ(renderShapesToImage(list, 1.0, 1.0, &image), S_OK);
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
    list->Release();
    EXPECT_EQ(renderShapesToImage(nullptr, 1.0, 1.0, &image), S_OK) << "no list renders nothing";
    EXPECT_EQ(renderShapesToImage(nullptr, 1.0, 1.0, nullptr), E_POINTER);
}

TEST_F(ShapeRendering, TheSameShapeTwiceIsCollectedOnce)
{
    open("zolq");
    KxShapePtr shape = coloured(QStringLiteral("S"), QRectF(0, 0, 10, 10), qRgb(0, 0, 0));
    KxShapePtr other = coloured(QStringLiteral("O"), QRectF(0, 0, 10, 10), qRgb(0, 0, 0));
    IKShapeList *list = listOf({shape, shape, other});
    const QList<drawing::AbstractShape *> shapes = collectCoreShapes(list);
    list->Release();
    EXPECT_EQ(shapes.size(), 2);
    EXPECT_EQ(control::liveShapeObjects(), 0) << "no reference is kept";
}

TEST_F(ShapeRendering, AShapeWithoutDrawingObjectEndsTheBoundsAndIsNotPainted)
{
    open("vyp");
    KxShapePtr red = coloured(QStringLiteral("Red"), QRectF(0, 0, 72, 72), qRgb(255, 0, 0));
    KxShapePtr ghost = coloured(QStringLiteral("Ghost"), QRectF(72, 0, 72, 72), qRgb(0, 0, 255));
    ghost->hasDrawingObject = false;
    IKShapeList *list = listOf({red, ghost});
    const QList<drawing::AbstractShape *> shapes = collectCoreShapes(list);
    QRectF bounds;
    EXPECT_EQ(unitedShapeBounds(shapes, bounds), E_FAIL);
    EXPECT_EQ(bounds, QRectF(0, 0, 1440, 1440)) << "as far as it went";
    QImage image;
    ASSERT_EQ(renderShapesToImage(list, 1.0, 1.0, &image), S_OK);
    const double dpi = QPixmap(1, 1).logicalDpiX();
    EXPECT_EQ(image.width(), pixelsOf(1441, dpi));
    list->Release();
}

TEST_F(ShapeRendering, AHugeRenderIsRefusedBeforeAnythingIsAllocated)
{
    open("vyp");
    KxShapePtr shape = coloured(QStringLiteral("S"), QRectF(0, 0, 720, 540), qRgb(255, 0, 0));
    IKShapeList *list = listOf({shape});
    QImage image;
    EXPECT_EQ(renderShapesToImage(list, 30.0, 30.0, &image), E_OUTOFMEMORY) << "over 16384 pixels a side";
    EXPECT_EQ(renderShapesToImage(list, 7.0, 7.0, &image), E_OUTOFMEMORY) << "over 128 MiB of pixels";
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(renderShapesToImage(list, 0.0, 1.0, &image), E_OUTOFMEMORY) << "no pixels at all";
    EXPECT_EQ(renderShapesToImage(list, 1.0, 1.0, &image), S_OK);
    list->Release();
}

} // namespace
