/*
 * Checks which shapes count as picture masks or charts, and which helper object answers for which
 * application. Each row of the case table opens a document of its application, adds one shape with
 * the row's name and tag, and asks isPictureMaskShape() about it. The application has to be set
 * before the question, because the helper is looked up from the application name at the time of
 * the call.
 */
#include "documenttestsupport.h"

#include "kpicturemaskhelper.h"

namespace {

struct MaskCase
{
    const char *name;
    const char *application;
    const char *shapeName;
    const char *maskTag; // null: no such tag
    bool isMask;
};

void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class MaskRecognition : public doctest::DocumentTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(MaskRecognition, ByTheMarksOfEachApplication)
{
    const MaskCase &c = GetParam();
    open(c.application);
    KxShapePtr shape = addShape(QString::fromUtf8(c.shapeName), QRectF(0, 0, 10, 10));
    // A null tag must skip the insert: fromUtf8(nullptr) gives a null string, but the key would
    // still be in the map.
    if (c.maskTag)
        shape->tags.insert(QStringLiteral("maskTag"), QString::fromUtf8(c.maskTag));
    // Asking is read-only, so the snapshots before and after the question must match.
    const QString before = doctest::snapshot(document);
    oldapi::VmoShape *object = shapeObject(shape);
    EXPECT_EQ(isPictureMaskShape(object), c.isMask);
    object->Release();
    EXPECT_EQ(doctest::snapshot(document), before);
}

// In "zolq" and "qir" the name decides: the part before the underscore must be exactly
// "normalMask", so "normalMask_P" passes and "normalMaskX_P" does not. In "vyp" only the tag
// counts, either "normalMask_P" or exactly "bgMask"; "bgMask_1" fails.
const MaskCase kMaskCases[] = {
    {"WordProcessorNamed", "zolq", "normalMask_Picture 1", nullptr, true},
    {"WordProcessorWholeName", "zolq", "normalMask", nullptr, true},
    {"SpreadsheetNamed", "qir", "normalMask_P", nullptr, true},
    {"LongerMark", "zolq", "normalMaskX_P", nullptr, false},
    {"OtherCase", "qir", "NormalMask_P", nullptr, false},
    {"Picture", "zolq", "Picture 1", nullptr, false},
    {"TagIgnoredInTheWordProcessor", "zolq", "Picture 1", "bgMask", false},
    {"PresentationNamedWithoutTag", "vyp", "normalMask_P", nullptr, false},
    {"PresentationTagged", "vyp", "Rectangle 3", "normalMask_P", true},
    {"PresentationBackground", "vyp", "Rectangle 3", "bgMask", true},
    {"PresentationBackgroundWithMore", "vyp", "Rectangle 3", "bgMask_1", false},
    {"PresentationOtherTag", "vyp", "normalMask_P", "other", false},
    // The presentation's helper is chosen by the exact name.
    {"OtherLetterCaseIsTheBase", "Vyp", "normalMask_P", nullptr, true},
};

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MaskRecognition, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase> &info) { return info.param.name; });

class MaskHelpers : public doctest::DocumentTest
{
};

TEST_F(MaskHelpers, OneInstanceEachChosenByTheApplication)
{
    open("vyp");
    EXPECT_EQ(pictureMaskHelper(), KPictureMaskVypHelper::instance());
    // The name alone switches the helper; no document has to be opened again.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(pictureMaskHelper(), KPictureMaskHelper::instance());
    EXPECT_NE(static_cast<KPictureMaskHelper *>(KPictureMaskVypHelper::instance()),
              KPictureMaskHelper::instance());
    EXPECT_STREQ(KPictureMaskVypHelper::instance()->metaObject()->className(), "KPictureMaskVypHelper");
    EXPECT_STREQ(KPictureMaskHelper::instance()->metaObject()->className(), "KPictureMaskHelper");
    EXPECT_FALSE(KPictureMaskHelper::instance()->isMaskShape(nullptr));
    EXPECT_FALSE(KPictureMaskVypHelper::instance()->isMaskShape(nullptr));
    EXPECT_FALSE(KPictureMaskVypHelper::instance()->reservedQuery(nullptr));
}

TEST_F(MaskHelpers, ChartPredicates)
{
    open("qir");
    KxShapePtr chart = addShape(QStringLiteral("Chart"), QRectF(0, 0, 10, 10));
    chart->hasChart = true;
    KxShapePtr dsChart = addShape(QStringLiteral("Ds"), QRectF(0, 0, 10, 10));
    dsChart->embeddedKind = QStringLiteral("DsChArt");
    KxShapePtr other = addShape(QStringLiteral("Other"), QRectF(0, 0, 10, 10));
    // The two predicates read different marks, hasChart and embeddedKind, so this value satisfies
    // neither of them.
    other->embeddedKind = QStringLiteral("chart");
    // Each face keeps one reference until the end of the test.
    std::vector<drawing::IDrawingShape *> faces;
    // Goes from the old shape object through IKCoreObject to the drawing face. The two references
    // on the way are released here, and only the last one stays in the list for the closing loop.
    auto face = [&](const KxShapePtr &node) {
        oldapi::VmoShape *shape = shapeObject(node);
        IKCoreObject *access = nullptr;
        shape->QueryInterface(IID_IKCoreObject, reinterpret_cast<void **>(&access));
        drawing::IDrawingShape *drawing = nullptr;
        access->getCoreObject(IID_IDrawingShape, reinterpret_cast<void **>(&drawing));
        access->Release();
        shape->Release();
        faces.push_back(drawing);
        return drawing;
    };
    EXPECT_FALSE(isChartShape(nullptr));
    EXPECT_FALSE(isDsChartShape(nullptr));
    EXPECT_TRUE(isChartShape(face(chart)));
    EXPECT_FALSE(isChartShape(face(other)));
    EXPECT_TRUE(isDsChartShape(face(dsChart)));
    EXPECT_FALSE(isDsChartShape(face(other)));
    EXPECT_FALSE(isDsChartShape(face(chart)));
    for (drawing::IDrawingShape *drawing : faces)
        drawing->Release();
}

} // namespace
