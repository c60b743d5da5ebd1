#include <gtest/gtest.h>

#include "moduletestsupport.h"

#include "kxclipboardstate.h"

#include <QDir>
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
    ASSERT_TRUE(listener.open(true));
    EXPECT_EQ(worker.value(), 0);
}

TEST_F(ClipboardStateTest, TheWordLiesInTheTemporaryFoldersFileOfThatName)
{
    KxClipboardState state;
    ASSERT_TRUE(state.open(true));
    state.markChanged();
    QFile file(m_session.root().tempDir() + QStringLiteral("/FabroClipboardState"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.size(), 4);
    EXPECT_EQ(file.readAll(), QByteArray("\x01\0\0\0", 4));
    // Another process starts a capture through the same file.
    uchar *word = file.map(0, 4);
    ASSERT_NE(word, nullptr);
    word[0] = 2;
    state.markChanged();
    EXPECT_EQ(word[0], 3);
    file.unmap(word);
}

TEST_F(ClipboardStateTest, WithoutTheSharedMemoryTheProcessKeepsTheWord)
{
    // A folder holds the name.
    ASSERT_TRUE(QDir().mkpath(m_session.root().tempDir() + QStringLiteral("/FabroClipboardState")));
    KxClipboardState listener;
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
}

} // namespace
