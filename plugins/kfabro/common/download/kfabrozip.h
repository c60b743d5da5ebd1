// Extraction of zip archives that come from the network (minizip).
//
// Entry names are the archive's, that is the network's: an entry whose name
// is absolute, starts with a drive, holds a ".." part, would overwrite the
// archive itself, or would be written through a link (an existing link at
// its path, or a folder on its way that resolves outside the target folder)
// is refused, and nothing is written for it. What entries really inflate to
// is counted against maxInflatedBodySize() (their stated sizes may lie): an
// entry that goes beyond it is removed again. Extracted files replace files
// of the same names.
// Thread-safety: no state; any thread. Callers must not extract into one
// folder from two threads at once.
#pragma once

#include <QString>

namespace fabro {

// Result codes besides the zip reader's own (0 is UNZ_OK, the others its
// UNZ_... errors).
enum ZipResult
{
    ZipNoEntry = -2,     // the archive has no entries
    ZipUnsafeEntry = -3, // an entry's name would leave the folder (see above)
    ZipTooLarge = -4     // the entries inflate beyond maxInflatedBodySize()
};

// Extracts the archive's first entry into `folder` under its own name, which
// `entryName` receives. A folder entry counts as unsafe. -1 when the archive
// cannot be opened.
int unzipFirstZipEntry(const QString &archive, const QString &folder, QString &entryName);

// Extracts every entry in index order into `folder` (which must exist),
// creating the folders of folder entries and of entry paths; the first entry
// that fails ends it with its code. The bound applies to all entries
// together. -1 when the archive cannot be opened; ZipNoEntry for an archive
// without entries.
int unzipAllZipEntries(const QString &archive, const QString &folder);

} // namespace fabro
