#include "kxrestypes.h"

#include <QHash>

int resTypeToEnum(const QString &resType)
{
    static const QHash<QString, int> numbers{
        {QStringLiteral("charts"), 0},          {QStringLiteral("smartgraph"), 1},
        {QStringLiteral("font"), 2},            {QStringLiteral("icons"), 3},
        {QStringLiteral("pictures"), 4},        {QStringLiteral("sound"), 5},
        {QStringLiteral("textbox"), 6},         {QStringLiteral("wordart"), 7},
        {QStringLiteral("template"), 8},        {QStringLiteral("smarttemplate"), 9},
        {QStringLiteral("pictureframe"), 10},   {QStringLiteral("picturemask"), 11},
        {QStringLiteral("table"), 12},          {QStringLiteral("datareport"), 13},
        {QStringLiteral("placingpicture"), 14}, {QStringLiteral("video"), 15},
        {QStringLiteral("resume"), 16},         {QStringLiteral("customfont"), 17},
        {QStringLiteral("rivovediz"), 18},      {QStringLiteral("bullet"), 19},
        {QStringLiteral("textToSmartArt"), 20}, {QStringLiteral("singleshape"), 3},
        {QStringLiteral("groupshape"), 3},      {QStringLiteral("slide"), 8},
        {QStringLiteral("processon"), 21},
    };
    return numbers.value(resType, -1);
}
