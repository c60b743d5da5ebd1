// The main of every test executable: a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

// Qt's offscreen platform plug-in does not release its screen objects at exit.
// LeakSanitizer reads these in every run, test discovery included.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher in every thread, not GLib's: a QThread that has
    // finished still frees GLib's per-thread slices while it exits, which races
    // with the exit of the process right after the last test.
    qputenv("QT_NO_GLIB", "1");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // As when an event loop ends: lets the module's quit hooks release what they hold.
    QMetaObject::invokeMethod(&app, "aboutToQuit", Qt::DirectConnection);
    return result;
}
