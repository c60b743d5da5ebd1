// The format list "ft.lst" of an item folder: one JSON object in UTF-8 that
// maps each captured format's name to the name of its data file ("13_1").
//
// Thread-safety: no state; any thread.
#pragma once

#include <QMap>
#include <QString>

class QFile;

// The list in `file` (not open yet), every value taken as text; empty for a
// file that cannot be read or text that is no JSON object.
QMap<QString, QString> readFormatListFile(QFile &file);

// The list of the item's folder in the history or, collected, in the signed-in
// user's collect folder; empty without touching a file when `collected` is
// asked for while nobody is signed in or the md5 is refused (itemfolders.h).
// The data file names are a stored file's text: join them with itemFilePath.
QMap<QString, QString> readFormatList(const QString &md5, bool collected);
