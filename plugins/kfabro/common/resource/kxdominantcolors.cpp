/*
 * Finds the main colours of a picture and returns them as JSON, largest share first. Pixels are
 * sampled on a grid, turned into HSV and counted in buckets keyed by rounded text. Two merging
 * passes then join colours that lie close together in an HSV cone, the first with a tight limit
 * and the second with a wider one. Shares are taken from the merged counts, and colours at or
 * below the threshold are left out.
 */
#include "kxdominantcolors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBucketMergeDistance = 6.0f;
constexpr float kClusterMergeDistance = 12.0f;
// 100 * sin 30 degrees and 100 * cos 30 degrees: the cone's radius and height.
constexpr float kConeRadius = 50.0f;
constexpr float kConeHeight = 86.6025390625f;

// Transparent black and near-white are one light grey: a picture's empty
// background and its white paper should not count as two colours.
QRgb normalizedSample(QRgb pixel)
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    const int a = qAlpha(pixel);
    // White sums to 765 and becomes 250 grey. Alpha is kept, but toHsv does not read it, so clear
    // black and white both end at hue 0, saturation 0 and value 0.980.
    if ((a <= 1 && r + g + b < 6) || (a >= 250 && r + g + b >= 750))
        return qRgba(250, 250, 250, a);
    return pixel;
}

void toHsv(QRgb pixel, float &hue, float &saturation, float &value)
{
    const float r = static_cast<float>(qRed(pixel)) / 255.0f;
    const float g = static_cast<float>(qGreen(pixel)) / 255.0f;
    const float b = static_cast<float>(qBlue(pixel)) / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    float degrees = 0;
    // A grey has no hue and a delta of zero, so it skips the division and stays at 0 degrees.
    if (max != min) {
        if (max == r)
            degrees = 60.0f * (g - b) / delta + 360.0f;
        else if (max == g)
            degrees = 60.0f * (b - r) / delta + 120.0f;
        else
            degrees = 60.0f * (r - g) / delta + 240.0f;
    }
    // The 360 added for red keeps the angle positive: 255, 0, 128 gives 329.88 and is cut to 329.
    // Pure red gives 360, which the remainder turns into 0.
    hue = static_cast<float>(static_cast<int>(degrees) % 360);
    saturation = max == 0.0f ? 0.0f : delta / max;
    value = max;
}

QString threeDecimals(float number)
{
    // One colour level is about 0.004, so three decimals still keep neighbouring values apart.
    return QString::number(static_cast<double>(number), 'f', 3);
}

// Largest first; a stable sort, so equal counts keep their order.
void sortByCount(QVector<KxColorCluster> &clusters)
{
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const KxColorCluster &a, const KxColorCluster &b) { return a.count > b.count; });
}

} // namespace

QString hsvKey(float hue, float saturation, float value)
{
    const QJsonObject key{{QStringLiteral("h"), threeDecimals(hue)},
                          {QStringLiteral("s"), threeDecimals(saturation)},
                          {QStringLiteral("v"), threeDecimals(value)}};
    return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

void parseHsvKey(const QString &key, float &hue, float &saturation, float &value)
{
    const QJsonObject object = QJsonDocument::fromJson(key.toUtf8()).object();
    // The numbers are stored as texts, so they are read as texts first. A key that does not parse
    // gives zeros.
    hue = object.value(QStringLiteral("h")).toString().toFloat();
    saturation = object.value(QStringLiteral("s")).toString().toFloat();
    value = object.value(QStringLiteral("v")).toString().toFloat();
}

// Places both colours in the cone and takes the straight distance. Opposite hues at value 1 are
// 100 apart, and so are value 0 and value 1, which gives the scale for the merge limits of 6 and
// 12.
float hsvDistance(const KxColorCluster &one, const KxColorCluster &other)
{
    const float radians = static_cast<float>(M_PI) / 180.0f;
    const float x1 = kConeRadius * one.value * std::sin(one.hue * radians);
    const float y1 = kConeRadius * one.value * std::cos(one.hue * radians);
    const float z1 = kConeHeight * (1.0f - one.value);
    const float x2 = kConeRadius * other.value * std::sin(other.hue * radians);
    const float y2 = kConeRadius * other.value * std::cos(other.hue * radians);
    const float z2 = kConeHeight * (1.0f - other.value);
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    const float dz = z1 - z2;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

QString clustersToJson(const QVector<KxColorCluster> &clusters)
{
    QJsonArray array;
    for (const KxColorCluster &cluster : clusters) {
        array.append(QJsonObject{{QStringLiteral("h"), static_cast<double>(cluster.hue)},
                                 {QStringLiteral("s"), static_cast<double>(cluster.saturation)},
                                 {QStringLiteral("v"), static_cast<double>(cluster.value)},
                                 {QStringLiteral("p"), static_cast<double>(cluster.share)}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString dominantColors(const QImage &image, int sampleCount, float threshold)
{
    const QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    const int width = picture.width();
    const int height = picture.height();
    // A side of 1920 with 100 samples gives a step of 19. The inner limit prevents a division by
    // zero, and the outer one keeps the loops moving when the picture is smaller than the sample
    // count.
    const int step = std::max(1, std::max(width, height) / std::max(1, sampleCount));

    // Keyed by the key text, so the first pass visits the buckets in one
    // order whatever the hashing.
    QMap<QString, int> buckets;
    for (int y = 0; y + step < height; y += step) {
        for (int x = 0; x + step < width; x += step) {
            float hue = 0;
            float saturation = 0;
            float value = 0;
            toHsv(normalizedSample(picture.pixel(x, y)), hue, saturation, value);
            ++buckets[hsvKey(hue, saturation, value)];
        }
    }

    QVector<KxColorCluster> clusters;
    for (auto bucket = buckets.cbegin(); bucket != buckets.cend(); ++bucket) {
        KxColorCluster sample;
        parseHsvKey(bucket.key(), sample.hue, sample.saturation, sample.value);
        sample.count = bucket.value();
        // Takes the first cluster within reach, not the nearest, and that cluster keeps its own
        // colour while its count grows. The outcome therefore depends on the order of the buckets.
        auto near = std::find_if(clusters.begin(), clusters.end(), [&](const KxColorCluster &cluster) {
            return hsvDistance(cluster, sample) < kBucketMergeDistance;
        });
        if (near != clusters.end())
            near->count += sample.count;
        else
            clusters.append(sample);
    }
    // Sorted before the second pass, so larger clusters come first and smaller ones are merged
    // into them.
    sortByCount(clusters);

    int total = 0;
    for (const KxColorCluster &cluster : clusters)
        total += cluster.count;
    QVector<KxColorCluster> merged;
    for (const KxColorCluster &cluster : clusters) {
        auto near = std::find_if(merged.begin(), merged.end(), [&](const KxColorCluster &kept) {
            return hsvDistance(kept, cluster) <= kClusterMergeDistance;
        });
        if (near != merged.end())
            near->count += cluster.count;
        else
            merged.append(cluster);
    }
    // Merging can change the order: with counts 50, 30 and 28, the last may join the second to
    // make 58. The loop below needs them sorted, since it stops at the first small share.
    sortByCount(merged);

    QVector<KxColorCluster> result;
    for (KxColorCluster cluster : merged) {
        // The total cannot be zero here, because without samples there is no cluster to loop over.
        // It counts every sample, so the reported shares may add up to less than 1.
        const float share = static_cast<float>(cluster.count) / static_cast<float>(total);
        if (share <= threshold)
            break;
        cluster.share = share;
        result.append(cluster);
    }
    return clustersToJson(result);
}
