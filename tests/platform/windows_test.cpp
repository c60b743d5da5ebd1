#include <gtest/gtest.h>

#include <kplatform/control.h>
#include <windows.h>

#include <QString>

#include <vector>

namespace {

struct Recorded
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Recorded> g_messages;
LPVOID g_createParam = nullptr;

LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_messages.push_back({message, wParam, lParam});
    if (message == WM_NCCREATE)
        g_createParam = reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK refusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE)
        return -1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kplatform::control::resetSession();
        g_messages.clear();
    }

    ATOM registerClass(LPCWSTR name, WNDPROC proc = &recordingProc, int extra = 0)
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = name;
        windowClass.cbWndExtra = extra;
        return RegisterClassExW(&windowClass);
    }

    HWND create(LPCWSTR className, LPCWSTR title, HWND parent = nullptr, LPVOID param = nullptr)
    {
        return CreateWindowExW(0, className, title, 0, 0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr),
                               param);
    }
};

TEST_F(WindowsTest, TheOlderClassRecordRegistersTheSameClass)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &recordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = u"PlainClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSEXW info{};
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), u"PlainClass", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(info.lpfnWndProc, &recordingProc);
    EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    HWND hwnd = create(u"PlainClass", u"Plain");
    EXPECT_TRUE(IsWindow(hwnd));
    DestroyWindow(hwnd);
    EXPECT_EQ(RegisterClassW(nullptr), 0);
}

TEST_F(WindowsTest, SystemCursorsAreSharedHandlesAndModulesHaveNone)
{
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(LoadCursorW(nullptr, IDC_IBEAM), arrow);
    EXPECT_NE(LoadCursorW(nullptr, IDC_IBEAM), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, u"Arrow"), nullptr);
}

TEST_F(WindowsTest, CreationSendsNcCreateThenCreateWithTheCreationParameter)
{
    ASSERT_NE(registerClass(u"TestClass"), 0);
    int param = 7;
    HWND hwnd = create(u"TestClass", u"Title", nullptr, &param);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_GE(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].message, static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(g_messages[1].message, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(g_createParam, &param);
    EXPECT_TRUE(IsWindow(hwnd));

    g_messages.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(g_messages[1].message, static_cast<UINT>(WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowsTest, ClassNamesCompareWithoutCaseAndRegisterOncePerInstance)
{
    ASSERT_NE(registerClass(u"MixedCase"), 0);
    EXPECT_EQ(registerClass(u"MIXEDCASE"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    HWND hwnd = create(u"mixedcase", u"");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(UnregisterClassW(u"MixedCase", GetModuleHandleW(nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(u"MixedCase", GetModuleHandleW(nullptr)));
}

TEST_F(WindowsTest, UnknownClassOrWrongStructureSizeFails)
{
    EXPECT_EQ(create(u"NoSuchClass", u""), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = 48;
    windowClass.lpfnWndProc = &recordingProc;
    windowClass.lpszClassName = u"Sized";
    EXPECT_EQ(RegisterClassExW(&windowClass), 0);
}

TEST_F(WindowsTest, CreateReturningMinusOneDestroysTheWindow)
{
    ASSERT_NE(registerClass(u"Refusing", &refusingProc), 0);
    EXPECT_EQ(create(u"Refusing", u""), nullptr);
    EXPECT_TRUE(kplatform::control::windows().empty());
}

TEST_F(WindowsTest, FindWindowSeesTopLevelWindowsAndFindWindowExMessageOnlyOnes)
{
    ASSERT_NE(registerClass(u"Finder"), 0);
    HWND top = create(u"Finder", u"Top");
    HWND hidden1 = create(u"Finder", u"Hidden", HWND_MESSAGE);
    HWND hidden2 = create(u"Finder", u"Hidden", HWND_MESSAGE);
    EXPECT_EQ(FindWindowW(u"finder", nullptr), top);
    EXPECT_EQ(FindWindowW(u"Finder", u"Hidden"), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Top"), top);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"Finder", u"Hidden"), hidden1);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, hidden1, u"Finder", u"Hidden"), hidden2);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, hidden2, u"Finder", u"Hidden"), nullptr);
    // Titles compare exactly.
    EXPECT_EQ(FindWindowW(u"Finder", u"top"), nullptr);
}

TEST_F(WindowsTest, UserDataAndExtraBytesRoundTrip)
{
    ASSERT_NE(registerClass(u"Data", &recordingProc, static_cast<int>(sizeof(LONG_PTR))), 0);
    HWND hwnd = create(u"Data", u"");
    int value = 0;
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&value)), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&value));
    EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 99);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

TEST_F(WindowsTest, DestroyingAParentDestroysItsChildren)
{
    ASSERT_NE(registerClass(u"Family"), 0);
    HWND parent = create(u"Family", u"parent");
    HWND child = CreateWindowExW(0, u"Family", u"child", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowsTest, WindowsOfASimulatedProcessReportItsId)
{
    ASSERT_NE(registerClass(u"Foreign"), 0);
    const DWORD pid = kplatform::control::createProcess(u"zolq.exe", u"/opt/office/zolq.exe");
    HWND foreign = nullptr;
    {
        kplatform::control::ScopedProcess scope(pid);
        foreign = create(u"Foreign", u"");
    }
    HWND own = create(u"Foreign", u"");
    DWORD reported = 0;
    EXPECT_EQ(GetWindowThreadProcessId(foreign, &reported), GetCurrentThreadId());
    EXPECT_EQ(reported, pid);
    GetWindowThreadProcessId(own, &reported);
    EXPECT_EQ(reported, GetCurrentProcessId());
    EXPECT_EQ(kplatform::control::processImageName(pid), u"zolq.exe");
}

TEST_F(WindowsTest, MessageFilterIsRecordedPerMessage)
{
    ASSERT_NE(registerClass(u"Filtered"), 0);
    HWND hwnd = create(u"Filtered", u"");
    EXPECT_EQ(kplatform::control::messageFilterAction(hwnd, WM_COPYDATA), -1);
    EXPECT_TRUE(ChangeWindowMessageFilterEx(hwnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr));
    EXPECT_EQ(kplatform::control::messageFilterAction(hwnd, WM_COPYDATA), MSGFLT_ALLOW);
    EXPECT_FALSE(
        ChangeWindowMessageFilterEx(reinterpret_cast<HWND>(0x4444), WM_COPYDATA, MSGFLT_ALLOW, nullptr));
}

TEST_F(WindowsTest, WindowTextAndClassName)
{
    ASSERT_NE(registerClass(u"Texts"), 0);
    HWND hwnd = create(u"Texts", u"Hello");
    WCHAR buffer[4] = {};
    EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"Hel");
    WCHAR name[32] = {};
    EXPECT_EQ(GetClassNameW(hwnd, name, 32), 5);
    EXPECT_EQ(std::u16string(name), u"Texts");
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 5);
}

} // namespace
