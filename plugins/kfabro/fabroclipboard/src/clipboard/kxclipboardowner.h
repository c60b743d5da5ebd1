// Who made a clipboard change: the executable of the process that owns the
// clipboard, and whether it is one of the suite's own programs, whose copies
// the history takes at every capture level.
//
// Thread-safety: no state; any thread (the clipboard worker asks).
#pragma once

#include <QString>
#include <QStringList>

namespace clpbrd {

// The file name of the executable ("zolq.exe") of the process whose window
// owns the clipboard; "" when there is no owner, no process id, no snapshot or
// no process of that id.
QString clipboardOwnerExeName();

// Whether an executable file name is one of "zolq.exe", "qir.exe", "vyp.exe",
// "zolqpdf.exe", "zolqoffice.exe". The whole name counts, without regard to
// case, as Windows compares file names: "ZOLQ.EXE" is one, "f.exe" or
// "olq.exe" is none.
bool isSuiteProcess(const QString &exeName);

// Whether an executable file name is one of `names`, compared in the same way.
bool isExeNameInList(const QString &exeName, const QStringList &names);

} // namespace clpbrd
