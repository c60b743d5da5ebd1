// Keyboard input, focus, activation and show state.
//
// Everything here lives under the desktop lock: the session's key state, its
// foreground window and the order of its top-level windows, and the per-thread
// active window, focus window and key state kept in each thread's queue. Window
// procedures are told of changes (WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS,
// WM_SHOWWINDOW) after the lock is released: directly on their own thread, as
// notifications (SendNotifyMessageW) on another, so that no caller waits for a
// thread that is busy.
#include "desktop.h"
#include "kernel.h"

#include <windows.h>

#include <QLocale>

#include <algorithm>
#include <array>

namespace kplatform {

namespace {

struct InputState
{
    std::array<BYTE, 256> async{};
    std::array<bool, 256> pressedSinceQuery{};
    HWND foreground = nullptr;
    std::vector<HWND> zOrder; // top-level windows, topmost first
};

// Expects the desktop lock.
InputState &inputState()
{
    static InputState state;
    return state;
}

struct ScanCode
{
    BYTE vk;
    BYTE scan;
    bool extended;
};

// Scan codes of the US keyboard (set 1).
const ScanCode kScanCodes[] = {
    {VK_ESCAPE, 0x01, false},     {'1', 0x02, false},         {'2', 0x03, false},
    {'3', 0x04, false},           {'4', 0x05, false},         {'5', 0x06, false},
    {'6', 0x07, false},           {'7', 0x08, false},         {'8', 0x09, false},
    {'9', 0x0A, false},           {'0', 0x0B, false},         {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false},   {VK_BACK, 0x0E, false},     {VK_TAB, 0x0F, false},
    {'Q', 0x10, false},           {'W', 0x11, false},         {'E', 0x12, false},
    {'R', 0x13, false},           {'T', 0x14, false},         {'Y', 0x15, false},
    {'U', 0x16, false},           {'I', 0x17, false},         {'O', 0x18, false},
    {'P', 0x19, false},           {VK_OEM_4, 0x1A, false},    {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false},     {VK_LCONTROL, 0x1D, false}, {'A', 0x1E, false},
    {'S', 0x1F, false},           {'D', 0x20, false},         {'F', 0x21, false},
    {'G', 0x22, false},           {'H', 0x23, false},         {'J', 0x24, false},
    {'K', 0x25, false},           {'L', 0x26, false},         {VK_OEM_1, 0x27, false},
    {VK_OEM_7, 0x28, false},      {VK_OEM_3, 0x29, false},    {VK_LSHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false},      {'Z', 0x2C, false},         {'X', 0x2D, false},
    {'C', 0x2E, false},           {'V', 0x2F, false},         {'B', 0x30, false},
    {'N', 0x31, false},           {'M', 0x32, false},         {VK_OEM_COMMA, 0x33, false},
    {VK_OEM_PERIOD, 0x34, false}, {VK_OEM_2, 0x35, false},    {VK_RSHIFT, 0x36, false},
    {VK_MULTIPLY, 0x37, false},   {VK_LMENU, 0x38, false},    {VK_SPACE, 0x39, false},
    {VK_CAPITAL, 0x3A, false},    {VK_F1, 0x3B, false},       {VK_F2, 0x3C, false},
    {VK_F3, 0x3D, false},         {VK_F4, 0x3E, false},       {VK_F5, 0x3F, false},
    {VK_F6, 0x40, false},         {VK_F7, 0x41, false},       {VK_F8, 0x42, false},
    {VK_F9, 0x43, false},         {VK_F10, 0x44, false},      {VK_NUMLOCK, 0x45, false},
    {VK_SCROLL, 0x46, false},     {VK_NUMPAD7, 0x47, false},  {VK_NUMPAD8, 0x48, false},
    {VK_NUMPAD9, 0x49, false},    {VK_SUBTRACT, 0x4A, false}, {VK_NUMPAD4, 0x4B, false},
    {VK_NUMPAD5, 0x4C, false},    {VK_NUMPAD6, 0x4D, false},  {VK_ADD, 0x4E, false},
    {VK_NUMPAD1, 0x4F, false},    {VK_NUMPAD2, 0x50, false},  {VK_NUMPAD3, 0x51, false},
    {VK_NUMPAD0, 0x52, false},    {VK_DECIMAL, 0x53, false},  {VK_F11, 0x57, false},
    {VK_F12, 0x58, false},        {VK_RCONTROL, 0x1D, true},  {VK_RMENU, 0x38, true},
    {VK_DIVIDE, 0x35, true},      {VK_HOME, 0x47, true},      {VK_UP, 0x48, true},
    {VK_PRIOR, 0x49, true},       {VK_LEFT, 0x4B, true},      {VK_RIGHT, 0x4D, true},
    {VK_END, 0x4F, true},         {VK_DOWN, 0x50, true},      {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true},      {VK_DELETE, 0x53, true},    {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},        {VK_APPS, 0x5D, true},
};

// Generic keys stand for their left form when asked for a scan code.
BYTE leftFormOf(BYTE vk)
{
    switch (vk) {
    case VK_SHIFT:
        return VK_LSHIFT;
    case VK_CONTROL:
        return VK_LCONTROL;
    case VK_MENU:
        return VK_LMENU;
    default:
        return vk;
    }
}

const ScanCode *scanCodeOfKey(BYTE vk)
{
    const BYTE key = leftFormOf(vk);
    for (const auto &entry : kScanCodes) {
        if (entry.vk == key)
            return &entry;
    }
    return nullptr;
}

BYTE keyOfScanCode(BYTE scan, bool extended)
{
    for (const auto &entry : kScanCodes) {
        if (entry.scan == scan && entry.extended == extended)
            return entry.vk;
    }
    // Keys that exist only once answer for both forms of their scan code.
    for (const auto &entry : kScanCodes) {
        if (entry.scan == scan)
            return entry.vk;
    }
    return 0;
}

// The left or right key a message or an injected event stands for.
BYTE specificKey(BYTE vk, BYTE scan, bool extended)
{
    switch (vk) {
    case VK_SHIFT:
        return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    default:
        return vk;
    }
}

BYTE genericKey(BYTE vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

bool isToggleKey(BYTE vk)
{
    return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL;
}

// Records a key going down or up in a key-state table: bit 0x80 while down, bit
// 0x01 toggled by every press of a toggle key. Returns whether it was down before.
bool updateKeyState(std::array<BYTE, 256> &state, BYTE specific, bool down)
{
    const BYTE generic = genericKey(specific);
    const bool wasDown = (state[specific] & 0x80) != 0;
    if (down) {
        if (!wasDown && isToggleKey(specific))
            state[specific] ^= 0x01;
        state[specific] |= 0x80;
    } else {
        state[specific] &= static_cast<BYTE>(~0x80);
    }
    if (generic != specific) {
        const BYTE left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        const BYTE right = static_cast<BYTE>(left + 1);
        const bool either = ((state[left] | state[right]) & 0x80) != 0;
        state[generic] = static_cast<BYTE>((state[generic] & 0x01) | (either ? 0x80 : 0));
    }
    return wasDown;
}

// The character of a key on the US layout, without Ctrl.
WCHAR layoutCharacter(BYTE vk, bool shift, bool capsLock)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<WCHAR>((shift != capsLock) ? vk : vk + ('a' - 'A'));
    if (vk >= '0' && vk <= '9')
        return static_cast<WCHAR>(shift ? u")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<WCHAR>(u'0' + (vk - VK_NUMPAD0));
    struct Pair
    {
        BYTE vk;
        WCHAR plain;
        WCHAR shifted;
    };
    static const Pair pairs[] = {
        {VK_SPACE, u' ', u' '},      {VK_RETURN, u'\r', u'\r'},  {VK_TAB, u'\t', u'\t'},
        {VK_BACK, 0x08, 0x08},       {VK_ESCAPE, 0x1B, 0x1B},    {VK_OEM_1, u';', u':'},
        {VK_OEM_PLUS, u'=', u'+'},   {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'},
        {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},
        {VK_OEM_4, u'[', u'{'},      {VK_OEM_5, u'\\', u'|'},    {VK_OEM_6, u']', u'}'},
        {VK_OEM_7, u'\'', u'"'},     {VK_MULTIPLY, u'*', u'*'},  {VK_ADD, u'+', u'+'},
        {VK_SUBTRACT, u'-', u'-'},   {VK_DECIMAL, u'.', u'.'},   {VK_DIVIDE, u'/', u'/'},
    };
    for (const auto &pair : pairs) {
        if (pair.vk == vk)
            return shift ? pair.shifted : pair.plain;
    }
    return 0;
}

// The control character Ctrl makes with a key, 0 for none.
WCHAR controlCharacter(BYTE vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<WCHAR>(vk - 'A' + 1);
    switch (vk) {
    case VK_OEM_4:
        return 0x1B;
    case VK_OEM_5:
        return 0x1C;
    case VK_OEM_6:
        return 0x1D;
    case VK_RETURN:
        return 0x0A;
    case VK_BACK:
        return 0x7F;
    case VK_SPACE:
        return u' ';
    default:
        return 0;
    }
}

// The session's input language, from the user's locale.
LANGID inputLanguage()
{
    struct Language
    {
        const char *name;
        LANGID id;
    };
    static const Language languages[] = {
        {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"de_DE", 0x0407},
        {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"fr_FR", 0x040C}, {"fr_CA", 0x0C0C}, {"es_ES", 0x0C0A},
        {"es_MX", 0x080A}, {"it_IT", 0x0410}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"nl_NL", 0x0413},
        {"ru_RU", 0x0419}, {"pl_PL", 0x0415}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"zh_CN", 0x0804},
        {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"tr_TR", 0x041F}, {"sv_SE", 0x041D}, {"uk_UA", 0x0422},
    };
    static const LANGID language = [] {
        const std::string name = QLocale::system().name().toStdString();
        for (const auto &entry : languages) {
            if (name == entry.name)
                return entry.id;
        }
        return LANGID(0x0409);
    }();
    return language;
}

// The top-level window a window belongs to. Expects the desktop lock.
std::shared_ptr<Window> rootOf(Desktop &desktop, std::shared_ptr<Window> window)
{
    while (window && (window->style & WS_CHILD) && window->parent && window->parent != HWND_MESSAGE) {
        auto parent = desktop.findWindow(window->parent);
        if (!parent)
            break;
        window = parent;
    }
    return window;
}

bool isWithin(Desktop &desktop, HWND window, HWND ancestor)
{
    for (auto current = desktop.findWindow(window); current; current = desktop.findWindow(current->parent)) {
        if (current->hwnd == ancestor)
            return true;
        if (!(current->style & WS_CHILD))
            return false;
    }
    return false;
}

// A window handle that still names a live window, else null. Expects the desktop lock.
HWND live(Desktop &desktop, HWND hwnd)
{
    auto window = desktop.findWindow(hwnd);
    return window && !window->destroying ? hwnd : nullptr;
}

void raise(InputState &state, HWND hwnd)
{
    state.zOrder.erase(std::remove(state.zOrder.begin(), state.zOrder.end(), hwnd), state.zOrder.end());
    state.zOrder.insert(state.zOrder.begin(), hwnd);
}

struct Notification
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

void deliver(const std::vector<Notification> &notifications)
{
    for (const auto &notification : notifications)
        SendNotifyMessageW(notification.hwnd, notification.message, notification.wParam, notification.lParam);
}

bool isMinimized(Desktop &desktop, HWND hwnd)
{
    auto window = desktop.findWindow(hwnd);
    return window && (window->style & WS_MINIMIZE);
}

// Makes a top-level window the foreground window and its thread's active window,
// moving the thread's focus into it unless it is there already. Expects the lock;
// adds the messages to send afterwards.
// With `focus` given, the focus goes there instead.
bool activate(Desktop &desktop, HWND hwnd, std::vector<Notification> &notifications, HWND focus = nullptr)
{
    InputState &state = inputState();
    auto window = rootOf(desktop, desktop.findWindow(hwnd));
    if (!window || window->destroying || window->isMessageOnly())
        return false;
    auto queue = desktop.queueOf(window->threadId);
    if (!queue || !queue->alive)
        return false;
    const HWND root = window->hwnd;
    const HWND previous = live(desktop, state.foreground);
    const HWND oldFocus = live(desktop, queue->focus);
    const HWND newFocus = focus ? focus : oldFocus && isWithin(desktop, oldFocus, root) ? oldFocus : root;
    state.foreground = root;
    raise(state, root);
    queue->active = root;
    queue->focus = newFocus;
    if (previous != root) {
        const WORD minimized = isMinimized(desktop, root) ? 1 : 0;
        if (previous)
            notifications.push_back(
                {previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(root)});
        notifications.push_back(
            {root, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized), reinterpret_cast<LPARAM>(previous)});
    }
    if (newFocus != oldFocus) {
        if (oldFocus)
            notifications.push_back({oldFocus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newFocus), 0});
        notifications.push_back({newFocus, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldFocus), 0});
    }
    return true;
}

// When the foreground window goes away (hidden, minimised, destroyed), the next
// visible, restored top-level window in the order comes to the foreground, or none.
void activateNext(Desktop &desktop, HWND leaving, std::vector<Notification> &notifications)
{
    InputState &state = inputState();
    if (state.foreground != leaving)
        return;
    state.foreground = nullptr;
    for (HWND candidate : state.zOrder) {
        auto window = desktop.findWindow(candidate);
        if (candidate == leaving || !window || window->destroying || !(window->style & WS_VISIBLE) ||
            (window->style & WS_MINIMIZE))
            continue;
        activate(desktop, candidate, notifications);
        return;
    }
}

void injectKey(Desktop &desktop, const KEYBDINPUT &key)
{
    InputState &state = inputState();
    const bool up = (key.dwFlags & KEYEVENTF_KEYUP) != 0;
    bool extended = (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    BYTE vk = 0;
    WORD scan = 0;
    if (key.dwFlags & KEYEVENTF_UNICODE) {
        vk = VK_PACKET;
        scan = key.wScan; // the character itself
    } else if (key.dwFlags & KEYEVENTF_SCANCODE) {
        if ((key.wScan & 0xFF00) == 0xE000)
            extended = true;
        scan = key.wScan & 0xFF;
        vk = keyOfScanCode(static_cast<BYTE>(scan), extended);
    } else {
        vk = static_cast<BYTE>(key.wVk);
        const ScanCode *code = scanCodeOfKey(vk);
        scan = key.wScan ? (key.wScan & 0xFF) : (code ? code->scan : 0);
        if (vk == VK_RCONTROL || vk == VK_RMENU)
            extended = true;
    }
    if (vk == 0)
        return;

    bool wasDown = false;
    BYTE generic = vk;
    if (vk != VK_PACKET) {
        const BYTE specific = specificKey(vk, static_cast<BYTE>(scan), extended);
        generic = genericKey(specific);
        wasDown = updateKeyState(state.async, specific, !up);
        if (!up) {
            state.pressedSinceQuery[specific] = true;
            state.pressedSinceQuery[generic] = true;
        }
    }

    auto foreground = desktop.findWindow(state.foreground);
    if (!foreground || foreground->destroying)
        return;
    auto queue = desktop.queueOf(foreground->threadId);
    if (!queue || !queue->alive)
        return;
    const bool altDown = (state.async[VK_MENU] & 0x80) != 0;
    const bool ctrlDown = (state.async[VK_CONTROL] & 0x80) != 0;
    bool system = generic == VK_MENU || generic == VK_F10 || (altDown && !ctrlDown);
    HWND target = live(desktop, queue->focus);
    if (!target) {
        // With no focus window, keys go to the active window as system keys.
        target = live(desktop, queue->active);
        if (!target)
            target = foreground->hwnd;
        system = true;
    }

    MSG message{};
    message.hwnd = target;
    message.message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    message.wParam = generic;
    if (vk == VK_PACKET) {
        message.lParam = static_cast<LPARAM>(1 | (DWORD(scan) << 16));
    } else {
        DWORD bits = 1 | (DWORD(scan & 0xFF) << 16);
        if (extended)
            bits |= 1u << 24;
        if (altDown)
            bits |= 1u << 29;
        if (up)
            bits |= 3u << 30;
        else if (wasDown)
            bits |= 1u << 30;
        message.lParam = static_cast<LPARAM>(bits);
    }
    message.time = GetTickCount();
    desktop.enqueueInput(*queue, message);
}

const bool g_hooksRegistered = [] {
    addResetHook([] {
        std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
        inputState() = InputState();
    });
    addDestroyHook([](HWND hwnd) {
        Desktop &desktop = Desktop::instance();
        std::vector<Notification> notifications;
        {
            std::lock_guard<std::mutex> lock(desktop.mutex);
            InputState &state = inputState();
            activateNext(desktop, hwnd, notifications);
            state.zOrder.erase(std::remove(state.zOrder.begin(), state.zOrder.end(), hwnd),
                               state.zOrder.end());
            auto window = desktop.findWindow(hwnd);
            auto queue = window ? desktop.queueOf(window->threadId) : nullptr;
            if (queue) {
                if (queue->focus == hwnd)
                    queue->focus = nullptr;
                if (queue->active == hwnd)
                    queue->active = nullptr;
            }
        }
        deliver(notifications);
    });
    return true;
}();

} // namespace

void applyKeyMessage(ThreadQueue &queue, const MSG &message)
{
    const UINT kind = message.message;
    const bool keyMessage =
        kind == WM_KEYDOWN || kind == WM_KEYUP || kind == WM_SYSKEYDOWN || kind == WM_SYSKEYUP;
    if (!keyMessage || message.wParam == VK_PACKET)
        return;
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const auto bits = static_cast<DWORD>(message.lParam);
    const BYTE specific = specificKey(static_cast<BYTE>(message.wParam),
                                      static_cast<BYTE>((bits >> 16) & 0xFF), ((bits >> 24) & 1) != 0);
    updateKeyState(queue.keyState, specific, down);
}

WCHAR characterForKey(const MSG &message, const std::array<BYTE, 256> &keyState, bool *system)
{
    *system = false;
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return 0;
    const auto vk = static_cast<BYTE>(message.wParam);
    if (vk == VK_PACKET)
        return static_cast<WCHAR>(HIWORD(message.lParam));
    const bool shift = (keyState[VK_SHIFT] & 0x80) != 0;
    const bool ctrl = (keyState[VK_CONTROL] & 0x80) != 0;
    const bool alt = (keyState[VK_MENU] & 0x80) != 0;
    const bool capsLock = (keyState[VK_CAPITAL] & 0x01) != 0;
    if (ctrl && alt)
        return 0; // AltGr: the US layout has no characters there
    if (ctrl)
        return controlCharacter(vk);
    *system = message.message == WM_SYSKEYDOWN;
    return layoutCharacter(vk, shift, capsLock);
}

LCID inputLocale()
{
    return inputLanguage(); // the default sort order: the LCID is the language id
}

} // namespace kplatform

using namespace kplatform;

UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize)
{
    if (!pInputs || cbSize != static_cast<int>(sizeof(INPUT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    for (UINT i = 0; i < cInputs; ++i) {
        if (pInputs[i].type == INPUT_KEYBOARD)
            injectKey(desktop, pInputs[i].ki);
    }
    return cInputs;
}

void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = bVk;
    input.ki.wScan = bScan;
    input.ki.dwFlags = dwFlags;
    input.ki.dwExtraInfo = dwExtraInfo;
    SendInput(1, &input, sizeof(input));
}

SHORT WINAPI GetAsyncKeyState(int vKey)
{
    if (vKey < 0 || vKey > 255)
        return 0;
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    InputState &state = inputState();
    const bool down = (state.async[static_cast<size_t>(vKey)] & 0x80) != 0;
    const bool pressed = state.pressedSinceQuery[static_cast<size_t>(vKey)];
    state.pressedSinceQuery[static_cast<size_t>(vKey)] = false;
    return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

SHORT WINAPI GetKeyState(int nVirtKey)
{
    if (nVirtKey < 0 || nVirtKey > 255)
        return 0;
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    const BYTE value = queue->keyState[static_cast<size_t>(nVirtKey)];
    return static_cast<SHORT>(((value & 0x80) ? 0xFF80 : 0) | (value & 0x01));
}

BOOL WINAPI GetKeyboardState(PBYTE lpKeyState)
{
    if (!lpKeyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    std::copy(queue->keyState.begin(), queue->keyState.end(), lpKeyState);
    return TRUE;
}

UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType)
{
    switch (uMapType) {
    case MAPVK_VK_TO_VSC: {
        const ScanCode *code = uCode < 256 ? scanCodeOfKey(static_cast<BYTE>(uCode)) : nullptr;
        return code ? code->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
        const BYTE vk = keyOfScanCode(static_cast<BYTE>(uCode & 0xFF), (uCode & 0xFF00) == 0xE000);
        return uMapType == MAPVK_VSC_TO_VK ? genericKey(vk) : vk;
    }
    case MAPVK_VK_TO_CHAR: {
        if (uCode >= 'A' && uCode <= 'Z')
            return uCode;
        return uCode < 256 ? layoutCharacter(static_cast<BYTE>(uCode), false, false) : 0;
    }
    default:
        return 0;
    }
}

HKL WINAPI GetKeyboardLayout(DWORD)
{
    const LANGID language = inputLanguage();
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(static_cast<DWORD>(MAKELONG(language, language))));
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    Desktop &desktop = Desktop::instance();
    std::vector<Notification> notifications;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        if (!activate(desktop, hWnd, notifications)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    deliver(notifications);
    return TRUE;
}

HWND WINAPI GetForegroundWindow(void)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return live(desktop, inputState().foreground);
}

HWND WINAPI SetFocus(HWND hWnd)
{
    Desktop &desktop = Desktop::instance();
    auto self = currentQueue();
    std::vector<Notification> notifications;
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        SetLastError(ERROR_SUCCESS);
        previous = live(desktop, self->focus);
        if (!hWnd) {
            self->focus = nullptr;
            if (previous)
                notifications.push_back({previous, WM_KILLFOCUS, 0, 0});
        } else {
            auto window = desktop.findWindow(hWnd);
            if (!window || window->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (window->threadId != self->threadId) {
                // Another thread's focus is that thread's own business.
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (previous == hWnd)
                return previous;
            auto root = rootOf(desktop, window);
            auto foreground = desktop.findWindow(inputState().foreground);
            const bool threadHasForeground =
                !foreground || foreground->destroying || foreground->threadId == self->threadId;
            if (!root->isMessageOnly() && threadHasForeground) {
                activate(desktop, root->hwnd, notifications, hWnd);
            } else {
                self->active = root->hwnd;
                self->focus = hWnd;
                if (previous)
                    notifications.push_back({previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0});
                notifications.push_back({hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0});
            }
        }
    }
    deliver(notifications);
    return previous;
}

HWND WINAPI GetFocus(void)
{
    Desktop &desktop = Desktop::instance();
    auto self = currentQueue();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return live(desktop, self->focus);
}

HWND WINAPI GetActiveWindow(void)
{
    Desktop &desktop = Desktop::instance();
    auto self = currentQueue();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return live(desktop, self->active);
}

BOOL WINAPI BringWindowToTop(HWND hWnd)
{
    Desktop &desktop = Desktop::instance();
    std::vector<Notification> notifications;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto root = rootOf(desktop, desktop.findWindow(hWnd));
        if (!root || root->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (root->isMessageOnly())
            return TRUE;
        InputState &state = inputState();
        raise(state, root->hwnd);
        // Activation follows the thread: the window comes to the foreground when its
        // thread has the foreground already (or nobody has).
        auto foreground = desktop.findWindow(state.foreground);
        if (!foreground || foreground->threadId == root->threadId) {
            activate(desktop, root->hwnd, notifications);
        } else if (auto queue = desktop.queueOf(root->threadId)) {
            queue->active = root->hwnd;
        }
    }
    deliver(notifications);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    Desktop &desktop = Desktop::instance();
    std::vector<Notification> notifications;
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        auto window = desktop.findWindow(hWnd);
        if (!window || window->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (window->style & WS_VISIBLE) != 0;
        DWORD set = 0;
        DWORD clear = 0;
        bool activates = false;
        bool leaves = false; // the window stops being a candidate for the foreground
        switch (nCmdShow) {
        case SW_HIDE:
            clear = WS_VISIBLE;
            leaves = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            set = WS_VISIBLE;
            clear = WS_MINIMIZE | WS_MAXIMIZE;
            activates = true;
            break;
        case SW_SHOWMINIMIZED:
            set = WS_VISIBLE | WS_MINIMIZE;
            clear = WS_MAXIMIZE;
            activates = true;
            break;
        case SW_SHOWMAXIMIZED:
            set = WS_VISIBLE | WS_MAXIMIZE;
            clear = WS_MINIMIZE;
            activates = true;
            break;
        case SW_SHOWNOACTIVATE:
            set = WS_VISIBLE;
            clear = WS_MINIMIZE | WS_MAXIMIZE;
            break;
        case SW_SHOW:
            set = WS_VISIBLE;
            activates = true;
            break;
        case SW_MINIMIZE:
        case SW_FORCEMINIMIZE:
            set = WS_VISIBLE | WS_MINIMIZE;
            clear = WS_MAXIMIZE;
            leaves = true;
            break;
        case SW_SHOWMINNOACTIVE:
            set = WS_VISIBLE | WS_MINIMIZE;
            clear = WS_MAXIMIZE;
            break;
        case SW_SHOWNA:
            set = WS_VISIBLE;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        window->style = (window->style & ~clear) | set;
        const bool visible = (window->style & WS_VISIBLE) != 0;
        if (visible != wasVisible)
            notifications.push_back({hWnd, WM_SHOWWINDOW, static_cast<WPARAM>(visible ? TRUE : FALSE), 0});
        const bool topLevel = !(window->style & WS_CHILD) && !window->isMessageOnly();
        if (topLevel && activates)
            activate(desktop, hWnd, notifications);
        else if (topLevel && leaves)
            activateNext(desktop, hWnd, notifications);
    }
    deliver(notifications);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    auto window = Desktop::instance().findWindow(hWnd);
    return window && (window->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(Desktop::instance().mutex);
    auto window = Desktop::instance().findWindow(hWnd);
    return window && (window->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto window = desktop.findWindow(hWnd);
    if (!window)
        return FALSE;
    // Visible only when every window up to the top level is.
    for (; window; window = desktop.findWindow(window->parent)) {
        if (!(window->style & WS_VISIBLE))
            return FALSE;
        if (!(window->style & WS_CHILD))
            break;
    }
    return TRUE;
}
