/*
 * Names the program behind the clipboard by going from the owner window to its process id, and
 * from there through a snapshot of the running processes to the executable's name. The two list
 * checks take such a name; an empty one, which stands for an unknown owner, matches no list.
 */
#include "kxclipboardowner.h"

#include <tlhelp32.h>
#include <windows.h>

#include <QStringList>

namespace clpbrd {

QString clipboardOwnerExeName()
{
    const HWND owner = GetClipboardOwner();
    if (!owner)
        return QString();
    DWORD processId = 0;
    GetWindowThreadProcessId(owner, &processId);
    // The id stays 0 when the window has gone since it was asked for.
    if (!processId)
        return QString();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return QString();
    QString exeName;
    PROCESSENTRY32 entry{};
    // The structure of this platform: 64-bit Windows refuses the 32-bit size.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == processId) {
            // Guarantees an end for the conversion below, which reads up to the terminator.
            entry.szExeFile[MAX_PATH - 1] = '\0';
            exeName = QString::fromLocal8Bit(entry.szExeFile);
            break;
        }
    }
    CloseHandle(snapshot);
    return exeName;
}

bool isSuiteProcess(const QString &exeName)
{
    static const QStringList suite = QStringLiteral("zolq.exe;qir.exe;vyp.exe;zolqpdf.exe;zolqoffice.exe")
                                         .split(QLatin1Char(';'));
    return isExeNameInList(exeName, suite);
}

bool isExeNameInList(const QString &exeName, const QStringList &names)
{
    return !exeName.isEmpty() && names.contains(exeName, Qt::CaseInsensitive);
}

} // namespace clpbrd
