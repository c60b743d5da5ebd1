// One paste waiting in the history manager's queue (page command 34).
#pragma once

#include <windows.h>

#include <QString>

namespace clpbrd {

struct PasteTask
{
    QString itemMd5;
    // From the signed-in user's collect folder instead of the history folder.
    bool collect = false;
    HWND targetWindow = nullptr;
};

} // namespace clpbrd
