// An item folder's view record "viewdata" as the signed-in user's list of
// items reads it at start-up.
#include "fuzzsupport.h"

#include "itemfolders.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"

#include <kcoreapplication.h>
#include <khost/control.h>

#include <QDir>

namespace {
const QString kUser = QStringLiteral("fuzz-user");
// Made once in LLVMFuzzerInitialize and shared by every input, so whatever it keeps carries over
// from one run to the next.
clpbrd::KxMultiClipDiskConnecter *g_connecter = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    // Stays alive for the whole process and is reached through KCoreApplication::instance(), which
    // is null until now; hence it comes before the sign-in and the connecter.
    new KCoreApplication;
    khost::control::signIn({kUser, QString(), QString(), QString()});
    g_connecter = new clpbrd::KxMultiClipDiskConnecter;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString userFolder = getUserClipboardDir(kUser);
    // Clears the previous input's files, so loadViewData meets one item folder holding only this
    // input's viewdata.
    QDir(userFolder).removeRecursively();
    const QString itemFolder = itemFolderIn(userFolder, QStringLiteral("0123456789abcdef0123456789abcdef"));
    QDir().mkpath(itemFolder);
    if (!fuzzsupport::writeFile(itemFilePath(itemFolder, QStringLiteral("viewdata")),
                                fuzzsupport::bytesOf(data, size)))
        abort();
    g_connecter->loadViewData();
    return 0;
}
