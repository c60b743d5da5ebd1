/*
 * Checks how the program behind a copy is named and recognised. isSuiteProcess is run over a table
 * of bare file names, while clipboardOwnerExeName is asked about a simulated session in which
 * programs copy in turn and then go away. That session is shared state, so it is reset before and
 * after.
 */
#include "kxclipboardowner.h"

#include <kplatform/control.h>
#include <kplatform/simulation.h>

#include <gtest/gtest.h>

#include <windows.h>

using namespace clpbrd;
using kplatform::control::ClipboardData;

namespace {

TEST(ClipboardOwnerTest, TheSuitesProgramsAreKnownByTheirWholeFileName)
{
    struct GateCase
    {
        const char *exeName;
        bool suite;
    };
    // Case is ignored but the entire string must match, so "zolq.exe.bak", "xzolq.exe" and a list
    // of two names are refused.
    const GateCase cases[] = {
        {"zolq.exe", true},       {"qir.exe", true},        {"vyp.exe", true},
        {"zolqpdf.exe", true},    {"zolqoffice.exe", true}, {"ZOLQ.EXE", true},
        {"Qir.Exe", true},        {"f.exe", false},         {"olq.exe", false},
        {"zolq.exe;", false},     {"notepad.exe", false},   {"zolq.exe.bak", false},
        {"xzolq.exe", false},     {"", false},              {"zolq.exe;qir.exe", false},
    };
    for (const GateCase &row : cases)
        EXPECT_EQ(isSuiteProcess(QString::fromUtf8(row.exeName)), row.suite) << row.exeName;
}

TEST(ClipboardOwnerTest, TheOwnersExecutableNamesTheCopy)
{
    kplatform::control::resetSession();
    {
        kplatform::control::SimulatedApplication notepad(u"notepad.exe", u"C:\\Windows\\notepad.exe");
        ASSERT_TRUE(notepad.copy({ClipboardData::unicodeText(u"text")}));
        EXPECT_EQ(clipboardOwnerExeName(), QStringLiteral("notepad.exe"));
        kplatform::control::SimulatedApplication zolq(u"ZOLQ.exe", u"C:\\Zolq\\ZOLQ.exe");
        ASSERT_TRUE(zolq.copy({ClipboardData::unicodeText(u"text")}));
        EXPECT_EQ(clipboardOwnerExeName(), QStringLiteral("ZOLQ.exe"));
    }
    // The owner's window went with its program.
    EXPECT_EQ(clipboardOwnerExeName(), QString());

    // Opened with a null window, EmptyClipboard leaves the clipboard without an owner.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(clipboardOwnerExeName(), QString());
    kplatform::control::resetSession();
}

} // namespace
