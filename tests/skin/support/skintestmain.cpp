// The skin tests' main: the application object is the library's own
// KSApplication, at the DPI that "--dpi=N" names (96 unless given), on the
// offscreen platform.
#include <gtest/gtest.h>

#include <skin/ksapplication.h>

#include <cstring>

// The list of suppressions used would follow every run, test discovery at
// build time included; a leak still reports in full.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    QByteArray dpi = "96";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpi=", 6) == 0)
            dpi = argv[i] + 6;
    }
    qputenv("QT_FONT_DPI", dpi);
    ::testing::InitGoogleTest(&argc, argv);
    skin::KSApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
