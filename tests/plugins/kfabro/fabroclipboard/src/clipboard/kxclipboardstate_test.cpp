/*
 * Exercises the single word through which a clipboard listener and a capture worker agree: 0 is
 * idle, 1 queued, 2 capturing and 3 capturing but overtaken. Two KxClipboardState objects open the
 * same named memory, one calls a step and the other reads the result. Later tests read the memory
 * directly, or occupy its name with a foreign object to reach the fallback kept within the process
 * and the logging of the loss.
 */
#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "kfabrolog.h"
#include "kxclipboardstate.h"

#include <ksettings.h>
#include <windows.h>

#include <QFile>

using clpbrd::KxClipboardState;

namespace {

class ClipboardStateTest : public ::testing::Test
{
protected:
    clipboardtest::SessionRoot m_session;
};

struct Transition
{
    const char *name;
    int before;
    void (KxClipboardState::*step)();
    int after;
};

TEST_F(ClipboardStateTest, EachStepMovesTheWordAsTheListenerAndWorkerAgree)
{
    const Transition transitions[] = {
        {"AChangeWhileIdleIsQueued", 0, &KxClipboardState::markChanged, 1},
        {"ASecondChangeStaysQueued", 1, &KxClipboardState::markChanged, 1},
        {"AChangeDuringACaptureOvertakesIt", 2, &KxClipboardState::markChanged, 3},
        {"AnOvertakenCaptureStaysOvertaken", 3, &KxClipboardState::markChanged, 3},
        {"ACaptureStartsFromIdle", 0, &KxClipboardState::beginCapture, 2},
        {"ACaptureStartsFromQueued", 1, &KxClipboardState::beginCapture, 2},
        {"ACaptureLeavesOvertakenAsItIs", 3, &KxClipboardState::beginCapture, 3},
        {"TheEndOfACaptureIsIdle", 3, &KxClipboardState::endCapture, 0},
    };
    KxClipboardState listener;
    ASSERT_TRUE(listener.open(true));
    KxClipboardState worker;
    ASSERT_TRUE(worker.open(false));
    EXPECT_TRUE(worker.isShared());
    for (const Transition &transition : transitions) {
        SCOPED_TRACE(transition.name);
        // Bring the word to `before` through the steps themselves.
        worker.endCapture();
        if (transition.before == 1)
            listener.markChanged();
        if (transition.before >= 2)
            worker.beginCapture();
        // The order matters: for 3 the word goes 0, 2, 3. A change marked before beginCapture
        // would give 1 and then 2.
        if (transition.before == 3)
            listener.markChanged();
        ASSERT_EQ(listener.value(), transition.before);
        (worker.*transition.step)();
        EXPECT_EQ(listener.value(), transition.after) << "both objects see one word";
        EXPECT_EQ(worker.isOvertaken(), transition.after == 3);
    }
}

TEST_F(ClipboardStateTest, TheListenerStartsTheWordIdleAndTheWorkerKeepsIt)
{
    KxClipboardState first;
    ASSERT_TRUE(first.open(true));
    first.beginCapture();
    KxClipboardState worker;
    ASSERT_TRUE(worker.open(false));
    EXPECT_EQ(worker.value(), 2);
    KxClipboardState listener;
    // Opening as the listener resets the word even while a worker has it open, so 2 becomes 0;
    // open(false) above left it alone.
    ASSERT_TRUE(listener.open(true));
    EXPECT_EQ(worker.value(), 0);
}

TEST_F(ClipboardStateTest, TheWordIsTheSessionsMemoryOfThatName)
{
    KxClipboardState state;
    ASSERT_TRUE(state.open(true));
    state.markChanged();
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"FabroClipboardState");
    ASSERT_NE(mapping, nullptr);
    // Four bytes are enough, since the state is one LONG at the start of the mapping.
    auto *word = static_cast<LONG *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 1);
    *word = 2; // another process of the session starts a capture
    state.markChanged();
    EXPECT_EQ(*word, 3);
    UnmapViewOfFile(word);
    CloseHandle(mapping);
}

TEST_F(ClipboardStateTest, WithoutTheSharedMemoryTheProcessKeepsTheWord)
{
    // Another kind of object holds the name.
    HANDLE foreign = CreateEventW(nullptr, TRUE, FALSE, KxClipboardState::name());
    KxClipboardState listener;
    // Windows keeps events and file mappings in one namespace, so the mapping cannot be made. open
    // reports false, yet both objects stay usable.
    EXPECT_FALSE(listener.open(true));
    EXPECT_FALSE(listener.isShared());
    KxClipboardState worker;
    EXPECT_FALSE(worker.open(false));
    listener.endCapture();
    listener.markChanged();
    worker.beginCapture();
    listener.markChanged();
    EXPECT_TRUE(worker.isOvertaken()) << "the two still agree within the process";
    worker.endCapture();
    EXPECT_EQ(listener.value(), 0);
    CloseHandle(foreign);
}

TEST_F(ClipboardStateTest, EachLossOfTheMemoryIsLoggedOnceWhileItLasts)
{
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
    }
    KFabroLog::releaseInstance(); // the lines go to this test's folder
    const auto losses = [] {
        QFile log(KFabroLog::instance()->logFilePath());
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(log.readAll()).count(QStringLiteral("shared memory unavailable"));
    };
    const auto openOnce = [] {
        KxClipboardState state;
        return state.open(false);
    };
    // Each round opens once with success and fails twice, but adds one line, so the totals are 1
    // and 2. The success at the start of round two ends the first loss and lets the next be
    // logged.
    const int expected[] = {1, 2};
    for (const int logged : expected) {
        SCOPED_TRACE(logged);
        ASSERT_TRUE(openOnce()) << "the memory is there";
        HANDLE foreign = CreateEventW(nullptr, TRUE, FALSE, KxClipboardState::name());
        EXPECT_FALSE(openOnce());
        EXPECT_FALSE(openOnce());
        EXPECT_EQ(losses(), logged);
        // Frees the name, so that the next round can open the memory again.
        CloseHandle(foreign);
    }
}

} // namespace
