// The dominant colours of a picture, for matching recommended pictures
// against the one the user selected: hue, saturation and value clusters with
// the share of the picture each covers.
// Pure functions of their arguments; any thread.
#pragma once

#include <QImage>
#include <QString>
#include <QVector>

struct KxColorCluster
{
    float hue = 0;        // whole degrees, 0 ... 359
    float saturation = 0; // 0 ... 1
    float value = 0;      // 0 ... 1
    int count = 0;        // samples; the share once the clusters are final
    float share = 0;
};

// The compact JSON array [{"h", "s", "v", "p"}, ...] of the clusters that
// cover more than `threshold` of the samples, largest first. The picture is
// sampled on a grid of about sampleCount by sampleCount points; samples are
// bucketed by their HSV values, buckets closer than 6 merged into clusters,
// and clusters at most 12 apart merged again. Buckets are visited in the
// order of their keys and equal counts keep the order they had, so one
// picture always gives one answer. An image without samples gives "[]".
QString dominantColors(const QImage &image, int sampleCount, float threshold);

// The bucket key: the compact JSON object {"h", "s", "v"} of the three
// values as texts with three decimals.
QString hsvKey(float hue, float saturation, float value);
// The three values of a key; zero each for a text that is no JSON object.
void parseHsvKey(const QString &key, float &hue, float &saturation, float &value);
// The distance of two clusters in the HSV cone (saturation does not count).
float hsvDistance(const KxColorCluster &one, const KxColorCluster &other);
// The compact JSON array of the clusters with their shares.
QString clustersToJson(const QVector<KxColorCluster> &clusters);
