// One tag of a clipboard store, as addTag takes it and getTag fills it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace clpbrd {

// A plain record; a new one has an empty text and time 0.
struct KxTagData
{
    QString tag;
    // Creation time, milliseconds since 1970-01-01 UTC.
    qint64 timestamp = 0;
};

} // namespace clpbrd
