// What a page is told of the shape selected in the document.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct KFabroShapeInfo
{
    QString shapeType;
    QVariantMap info;
};

Q_DECLARE_METATYPE(KFabroShapeInfo)
