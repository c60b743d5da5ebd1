// The main of every test executable: a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <khost/control.h>

#include <QApplication>

namespace {

// ctest runs each test in a process of its own, a whole run of an executable
// runs them one after another: after each test the host stand-ins go back to
// what a new process starts with, so that no test depends on those before it.
class HostStateReset : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        khost::control::resetHostState();
        khost::control::resetDocumentModel();
    }
};

} // namespace

// The list of suppressions used would follow every run, test discovery at
// build time included; a leak still reports in full.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

// Qt's offscreen platform plug-in does not release its screen objects at exit.
// LeakSanitizer reads these in every run, test discovery included.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    // Chromium inside Qt WebEngine keeps process-wide objects to the end.
    return "leak:libQt5WebEngineCore.so\n"
           "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

// A test executable that needs something done before the application object
// exists (the web view's process set-up) defines this.
extern "C" __attribute__((weak)) void kfabroTestBeforeApplication();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher in every thread, not GLib's: a QThread that has
    // finished still frees GLib's per-thread slices while it exits, which races
    // with the exit of the process right after the last test.
    qputenv("QT_NO_GLIB", "1");
    // A test that needs a process of its own (testsupport::inOwnProcess) runs
    // in the executable started again, not in a fork of this one, whose Qt and
    // threads would not survive the fork.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HostStateReset);
    if (kfabroTestBeforeApplication)
        kfabroTestBeforeApplication();
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // As when an event loop ends: lets the module's quit hooks release what they hold.
    QMetaObject::invokeMethod(&app, "aboutToQuit", Qt::DirectConnection);
    return result;
}
