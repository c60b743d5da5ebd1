// The local cache files of preview images that are not resource-shop files.
//
// Page and server names (the id, the address's last segment) pass through
// sanitizedPathComponent, which keeps "?" and "=": a name that cleans to
// nothing gives an empty path, so nothing is downloaded or read for it.
// Thread-safety: any thread.
#pragma once

#include <QString>

// "<module data>/download/<file name of the address without its query>"; the
// folder is not made here.
QString getHoverDownloadPath(const QString &url);
// "<module data>/zolqassist/onlinetemplates/online/preview/<id>.<extension>",
// the extension being the file name's last "." part (its query stays);
// the folder is made. Empty for an empty address.
QString getOnlineTemplatePreviewPath(const QString &url, const QString &id);
// The same in "<module data>/textToFabroSmartArt/preview/".
QString getTextToSmartArtPreviewPath(const QString &url, const QString &id);
// "<module data>/<folder>/<file name>" with the file name cleaned; empty when
// it cleans to nothing. The folder is not made here.
QString hoverCacheFile(const QString &folder, const QString &fileName);
