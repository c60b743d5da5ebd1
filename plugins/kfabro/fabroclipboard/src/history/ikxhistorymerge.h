// The history's side of a sign-in: the favourites manager (KxCollectItems)
// has the favourites' tags, then their folders, merged into the history. The
// history manager implements it. Texts: {"data": rows}, or empty.
//
// Thread-safety: the thread of the favourites manager, which calls it.
#pragma once

#include <QString>

namespace clpbrd {

class IKxHistoryMerge
{
public:
    virtual ~IKxHistoryMerge() = default;

    virtual void mergeCollectTags(const QString &tagsJson, const QString &tagMapsJson) = 0;
    virtual void mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson) = 0;
};

} // namespace clpbrd
