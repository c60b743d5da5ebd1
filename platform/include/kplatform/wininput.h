// Keyboard input, focus, activation and the show state of windows.
//
// Injected keys (SendInput, keybd_event) change the session's key state at once
// (GetAsyncKeyState) and join the input queue of the foreground window's thread,
// addressed to that thread's focus window (or, with no focus, to its active window
// as WM_SYSKEYDOWN/WM_SYSKEYUP). A thread's own key state (GetKeyState,
// GetKeyboardState) follows the key messages it has taken from its queue, so a
// window handling V of Ctrl+V sees Ctrl down. TranslateMessage, which the Qt event
// loop delivery also calls, posts WM_CHAR/WM_SYSCHAR for keys of the US layout.
// Mouse and hardware input are accepted and dropped.
//
// Each thread has an active window and a focus window; the session has one
// foreground window. SetForegroundWindow always succeeds for a visible or hidden
// top-level window (there is no foreground lock) and keeps the thread's focus when
// it lies inside the window, else moves it to the window.
#pragma once

#include <kplatform/winuser.h>

#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2

#define KEYEVENTF_EXTENDEDKEY 0x0001u
#define KEYEVENTF_KEYUP 0x0002u
#define KEYEVENTF_UNICODE 0x0004u
#define KEYEVENTF_SCANCODE 0x0008u

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2
#define MAPVK_VSC_TO_VK_EX 3

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_PACKET 0xE7

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

typedef struct tagMOUSEINPUT
{
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
} MOUSEINPUT, *PMOUSEINPUT, *LPMOUSEINPUT;

typedef struct tagKEYBDINPUT
{
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
} KEYBDINPUT, *PKEYBDINPUT, *LPKEYBDINPUT;

typedef struct tagHARDWAREINPUT
{
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
} HARDWAREINPUT, *PHARDWAREINPUT, *LPHARDWAREINPUT;

typedef struct tagINPUT
{
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
} INPUT, *PINPUT, *LPINPUT;

KPLATFORM_EXTERN_C
{

    KPLATFORM_API UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize);
    KPLATFORM_API void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
    KPLATFORM_API SHORT WINAPI GetAsyncKeyState(int vKey);
    KPLATFORM_API SHORT WINAPI GetKeyState(int nVirtKey);
    KPLATFORM_API BOOL WINAPI GetKeyboardState(PBYTE lpKeyState);
    KPLATFORM_API UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType);
    // The input language of the session (from the user's locale) in both words.
    KPLATFORM_API HKL WINAPI GetKeyboardLayout(DWORD idThread);

    KPLATFORM_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
    KPLATFORM_API HWND WINAPI GetForegroundWindow(void);
    // The window must belong to the calling thread; its top-level window becomes
    // the thread's active window (and the foreground window when the thread has it).
    KPLATFORM_API HWND WINAPI SetFocus(HWND hWnd);
    KPLATFORM_API HWND WINAPI GetFocus(void);
    KPLATFORM_API HWND WINAPI GetActiveWindow(void);
    KPLATFORM_API BOOL WINAPI BringWindowToTop(HWND hWnd);
    KPLATFORM_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
    KPLATFORM_API BOOL WINAPI IsIconic(HWND hWnd);
    KPLATFORM_API BOOL WINAPI IsZoomed(HWND hWnd);
    KPLATFORM_API BOOL WINAPI IsWindowVisible(HWND hWnd);

} // extern "C"
