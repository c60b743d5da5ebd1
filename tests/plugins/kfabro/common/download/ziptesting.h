// Zip archives for the download tests, written with minizip.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ziptesting {

// The bytes of an archive of the entries (name, content) in order; a name
// ending in "/" is a folder entry. `scratch` is a path the archive may be
// written to first; it is removed again.
QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>> &entries, const QString &scratch);

} // namespace ziptesting
