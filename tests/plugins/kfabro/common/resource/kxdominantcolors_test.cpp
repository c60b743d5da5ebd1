/*
 * Checks how a picture is reduced to a JSON array of its dominant colours, each with hue,
 * saturation, value and its share of the samples. The pictures are built so that the shares can be
 * worked out by hand: colours are sampled, counted under a text key, dropped when they are too
 * rare, merged when they lie close together and listed with the largest first. The key functions
 * and the colour distance are also tested on their own.
 */
#include <gtest/gtest.h>

#include "kxdominantcolors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace {

QJsonArray clustersOf(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    EXPECT_TRUE(document.isArray()) << qPrintable(text);
    // Text that is no array gives an empty one here, so the size checks of the callers fail as
    // well.
    return document.array();
}

QImage filled(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

TEST(DominantColors, AWhitePictureIsOneLightGreyCluster)
{
    const QJsonArray clusters = clustersOf(dominantColors(filled(200, 200, Qt::white), 100, 0.01f));
    ASSERT_EQ(clusters.size(), 1);
    const QJsonObject only = clusters.first().toObject();
    EXPECT_EQ(only.value(QStringLiteral("h")).toDouble(), 0.0);
    EXPECT_EQ(only.value(QStringLiteral("s")).toDouble(), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(only.value(QStringLiteral("v")).toDouble()), 0.98f)
        << "250/255 to three decimals";
    EXPECT_EQ(only.value(QStringLiteral("p")).toDouble(), 1.0);
    EXPECT_EQ(only.keys(), (QStringList{"h", "p", "s", "v"}));
}

TEST(DominantColors, ImagesWithoutSamplesGiveAnEmptyArray)
{
    // A side of 101 pixels gives 100 samples, so the last row and column are left out; a single
    // pixel therefore has no sample at all.
    EXPECT_EQ(dominantColors(filled(1, 1, Qt::red), 100, 0.01f), QStringLiteral("[]"));
    EXPECT_EQ(dominantColors(QImage(), 100, 0.01f), QStringLiteral("[]"));
}

TEST(DominantColors, TransparentBlackAndWhiteAreOneGreyButOtherTransparentColoursStay)
{
    // Left half transparent black, right half opaque white: one cluster.
    QImage image(101, 101, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 50; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    // Fully transparent black counts as the same light grey as white; taken as plain black it
    // would form a second cluster.
    EXPECT_EQ(clustersOf(dominantColors(image, 100, 0.01f)).size(), 1);

    // A transparent blue keeps its colour.
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 50; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 0));
    const QJsonArray two = clustersOf(dominantColors(image, 100, 0.01f));
    ASSERT_EQ(two.size(), 2);
    // Half and half: equal counts keep the order of their keys, "0.000" before "240.000".
    EXPECT_EQ(two.at(0).toObject().value(QStringLiteral("h")).toDouble(), 0.0);
    EXPECT_EQ(two.at(1).toObject().value(QStringLiteral("h")).toDouble(), 240.0);
    // Columns 0 to 49 are blue, 50 of the 100 that are sampled, hence a share of one half.
    EXPECT_FLOAT_EQ(static_cast<float>(two.at(1).toObject().value(QStringLiteral("p")).toDouble()), 0.5f);
}

// A 101 by 101 picture sampled with step 1 has 100 by 100 samples: one row
// of a second colour is exactly 1 % of them, one more sample is above.
TEST(DominantColors, AClusterOfExactlyTheThresholdIsDropped)
{
    QImage image = filled(101, 101, Qt::white);
    for (int x = 0; x < 101; ++x)
        image.setPixel(x, 0, qRgb(0, 0, 255));
    // 100 blue samples of 10000 are 0.01, and a share has to be above the threshold to stay. The
    // pixel at x = 100 is painted too but not sampled.
    EXPECT_EQ(clustersOf(dominantColors(image, 100, 0.01f)).size(), 1);
    // One more sample makes 101 of 10000, or 0.0101, which is kept.
    image.setPixel(0, 1, qRgb(0, 0, 255));
    const QJsonArray kept = clustersOf(dominantColors(image, 100, 0.01f));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(kept.at(1).toObject().value(QStringLiteral("p")).toDouble()), 0.0101f);
}

TEST(DominantColors, RedAndTheLightGreyAreTwoApartAndMerge)
{
    KxColorCluster red;
    red.hue = 0;
    red.value = 1;
    KxColorCluster grey;
    grey.value = 0.98f;
    // Hue and saturation are equal, so only the value differs: 1 - 0.98 = 0.02 counts as a
    // distance of 2.
    EXPECT_NEAR(hsvDistance(red, grey), 2.0f, 1e-4f);
    KxColorCluster saturated = red;
    saturated.saturation = 1;
    EXPECT_EQ(hsvDistance(red, saturated), 0.0f) << "saturation does not count";

    QImage image = filled(200, 200, Qt::white);
    // The temporary painter ends with this statement, so the image is complete before it is read.
    QPainter(&image).fillRect(0, 0, 100, 200, Qt::red);
    const QJsonArray clusters = clustersOf(dominantColors(image, 100, 0.01f));
    ASSERT_EQ(clusters.size(), 1) << "merged in the first pass";
    // Merging adds the shares: the two halves give 1.
    EXPECT_EQ(clusters.first().toObject().value(QStringLiteral("p")).toDouble(), 1.0);
}

TEST(DominantColors, TheAnswerIsTheSameEveryTimeAndLargestFirst)
{
    QImage image = filled(200, 200, Qt::blue);
    {
        // The inner block ends the painter before the image is sampled.
        QPainter painter(&image);
        painter.fillRect(0, 0, 60, 200, Qt::green);
        painter.fillRect(60, 0, 20, 200, Qt::yellow);
    }
    const QString first = dominantColors(image, 100, 0.01f);
    // Repeated calls must give the same text, so the order of the clusters may not depend on
    // chance.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dominantColors(image, 100, 0.01f), first);
    const QJsonArray clusters = clustersOf(first);
    // Blue keeps 120 of the 200 columns, green has 60 and yellow 20, so the shares fall from about
    // 0.6 to 0.3 and 0.1, which fixes the order of the hues below.
    ASSERT_EQ(clusters.size(), 3);
    EXPECT_EQ(clusters.at(0).toObject().value(QStringLiteral("h")).toDouble(), 240.0);
    EXPECT_EQ(clusters.at(1).toObject().value(QStringLiteral("h")).toDouble(), 120.0);
    EXPECT_EQ(clusters.at(2).toObject().value(QStringLiteral("h")).toDouble(), 60.0);
    double total = 0;
    for (const QJsonValue &cluster : clusters)
        total += cluster.toObject().value(QStringLiteral("p")).toDouble();
    // All three colours lie well above the threshold, so nothing is dropped and the shares add up
    // to 1.
    EXPECT_NEAR(total, 1.0, 1e-6);
}

TEST(DominantColors, KeysHoldThreeDecimalsAndReadBack)
{
    EXPECT_EQ(hsvKey(12, 0.5f, 1), QStringLiteral("{\"h\":\"12.000\",\"s\":\"0.500\",\"v\":\"1.000\"}"));
    float h = 1;
    float s = 1;
    float v = 1;
    parseHsvKey(hsvKey(359, 0.25f, 0.98039f), h, s, v);
    EXPECT_EQ(h, 359.0f);
    EXPECT_EQ(s, 0.25f);
    // 0.98039 is written as "0.980", so the digits after the third are lost on the way back.
    EXPECT_EQ(v, 0.98f);
    // This is valid JSON but no object. The values must be reset to 0 and not keep the 359 and
    // 0.98 of the call before.
    parseHsvKey(QStringLiteral("[1]"), h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(v, 0.0f);
}

TEST(DominantColors, HueNeverReaches360)
{
    // Red with a trace of blue: 60 * (0 - 1/255) / 1 + 360 = 359.76, written as 359.
    const QJsonArray clusters = clustersOf(dominantColors(filled(20, 20, QColor(255, 0, 1)), 10, 0.01f));
    ASSERT_EQ(clusters.size(), 1);
    // Rounding 359.76 would give 360, the same hue as 0 under a second key; cutting the fraction
    // off avoids that.
    EXPECT_EQ(clusters.first().toObject().value(QStringLiteral("h")).toDouble(), 359.0);
}

} // namespace
