// The clipboard formats the simulated programs offer for one copy, as real
// programs of their kind offer them: text, "HTML Format" with its plain text, a
// spreadsheet range, a picture, a file list.
#pragma once

#include <kplatform/simulation.h>

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace clipboardcontent {

using Formats = std::vector<kplatform::control::ClipboardData>;

// CF_UNICODETEXT (the clipboard makes CF_TEXT and CF_OEMTEXT from it).
Formats text(const QString &text);
// "HTML Format" with the fragment, and its plain text as CF_UNICODETEXT.
Formats html(const QString &fragment, const QString &plainText);
// A range of cells as a spreadsheet of the suite copies it: an HTML table, the
// cells as tab-separated text, and the suite's shape tag naming a table.
Formats table(const QList<QStringList> &rows);
// A picture: "PNG" and CF_DIB (the clipboard makes CF_BITMAP and CF_DIBV5).
Formats picture(const QImage &image);
// A file list: CF_HDROP with the paths.
Formats files(const QStringList &paths);

// Adds the registered format "ExcludeClipboardContentFromMonitorProcessing",
// with which password managers ask clipboard monitors to leave a copy alone.
void markPrivate(Formats &formats);

// The names of the registered formats used here.
extern const char16_t kShapesTagFormatName[];
extern const char16_t kExcludeFromMonitorFormatName[];

} // namespace clipboardcontent
