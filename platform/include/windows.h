// The subset of the Windows API that this module calls, with Windows names,
// types and semantics, over the in-process desktop session of the platform layer.
// Wide strings are UTF-16 (char16_t): write u"..." where Windows code writes L"...".
#pragma once

#include <kplatform/debugapi.h>
#include <kplatform/winbase.h>
#include <kplatform/winclipboard.h>
#include <kplatform/wincom.h>
#include <kplatform/winerror.h>
#include <kplatform/winfile.h>
#include <kplatform/winfind.h>
#include <kplatform/wingdi.h>
#include <kplatform/winglobal.h>
#include <kplatform/wininet.h>
#include <kplatform/wininput.h>
#include <kplatform/winmapping.h>
#include <kplatform/winole.h>
#include <kplatform/winprocess.h>
#include <kplatform/winsysinfo.h>
#include <kplatform/wintypes.h>
#include <kplatform/winuser.h>
#include <kplatform/winver.h>
#include <shellapi.h>
