// COM and OLE of the Windows API (see <kplatform/wincom.h> and <kplatform/winole.h>).
#pragma once

#include <windows.h>
