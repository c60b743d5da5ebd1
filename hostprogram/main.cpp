// kfabrohost: plays the office suite's host for the clipboard add-on.
//
//   kfabrohost [demo|shell] [--profile DIR] [--module FILE]
//   kfabrohost page [--profile DIR]
//   kfabrohost insert [--profile DIR]
//   kfabrohost upload [--profile DIR]
//   kfabrohost hover [--profile DIR] [--grab FILE]
//   kfabrohost banner [--profile DIR]
//
// Exit status: 0 when every step did what the transcript says, 1 when one did
// not, 2 for a bad command line or a profile that cannot be written.
#include "addonlifecycle.h"
#include "bannerpage.h"
#include "demoscript.h"
#include "hostprofilesetup.h"
#include "hostshell.h"
#include "hoverpreview.h"
#include "insertpage.h"
#include "scriptpage.h"
#include "uploadpage.h"
#include "webwidgetpage.h"

#include <khost/webviewprocess.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

// Qt's offscreen platform plug-in does not release its screen objects at exit.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this function by name; each "leak:" line is a pattern, and a leak whose
    // allocation stack has a matching module or function is not reported.
    return "leak:libQt5WebEngineCore.so\n"
           "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

namespace {

// What a command line without arguments means. `module` is used by demo and shell only and `grab`
// by hover only, yet the parser accepts each option in every mode.
struct Options
{
    QString mode = QStringLiteral("demo");
    QString profile = HostProfileSetup::defaultRoot();
    QString module = ModuleLoader::defaultModulePath();
    QString grab;
};

// Printed through arg() with the default profile root as %1 and the default module path as %2. The
// two-argument form replaces both in one pass, so a path that itself contains "%2" stays intact.
const char kUsage[] = "usage: kfabrohost [demo|shell] [--profile DIR] [--module FILE]\n"
                      "   or: kfabrohost page|insert|upload|webwidget|banner [--profile DIR]\n"
                      "   or: kfabrohost hover [--profile DIR] [--grab FILE]\n"
                      "  demo            a scripted session that checks what the add-on does (the default)\n"
                      "  shell           an interactive prompt over the same session\n"
                      "  page            a page of ours in the host's web view calls the script interface\n"
                      "  insert          a page of ours inserts online resources into documents of the suite\n"
                      "  upload          a page uploads a picture to the resource service played on loopback\n"
                      "  webwidget       the plug-in page widget shows a page of ours and its error page\n"
                      "  hover           a page of ours shows the hover preview of a picture beside itself\n"
                      "  banner          the activity banner from a loopback service, closed; the cloud-service dialog\n"
                      "  --grab FILE     offscreen, the hover preview's picture (default: in the profile)\n"
                      "  --profile DIR   the host profile (default: %1)\n"
                      "  --module FILE   the add-on to load (default: %2)\n";

// False with a message for a bad command line.
bool parseOptions(const QStringList &arguments, Options *options, QString *error)
{
    // Only one mode word is accepted: "page insert" sets the mode to page and then fails with
    // unexpected argument "insert".
    bool modeSeen = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--profile") || argument == QLatin1String("--module") ||
            argument == QLatin1String("--grab")) {
            // An empty value counts as a missing one, so --profile "" is refused here and does not
            // reach the profile setup as an empty path.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                *error = QStringLiteral("%1 needs a value").arg(argument);
                return false;
            }
            // Binds to the field the option names, so one assignment serves all three. The ++i
            // consumes the value, which is therefore not parsed as an argument itself; when an
            // option is repeated, the last value wins.
            QString &value = argument == QLatin1String("--profile") ? options->profile
                             : argument == QLatin1String("--module") ? options->module
                                                                     : options->grab;
            value = arguments.at(++i);
        } else if ((argument == QLatin1String("demo") || argument == QLatin1String("shell") ||
                    argument == QLatin1String("page") || argument == QLatin1String("insert") ||
                    argument == QLatin1String("upload") || argument == QLatin1String("webwidget") ||
                    argument == QLatin1String("hover") || argument == QLatin1String("banner")) &&
                   !modeSeen) {
            options->mode = argument;
            modeSeen = true;
        } else {
            *error = QStringLiteral("unexpected argument \"%1\"").arg(argument);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The add-on's windows are windows of the platform layer's session; Qt draws
    // nothing, except the page mode's web view when there is a display.
    bool pageMode = false;
    // Reads argv directly because the platform plug-in is chosen while QApplication is
    // constructed, before the real parsing can run.
    for (int i = 1; i < argc; ++i)
        pageMode = pageMode || qstrcmp(argv[i], "page") == 0 || qstrcmp(argv[i], "insert") == 0 ||
                   qstrcmp(argv[i], "upload") == 0 || qstrcmp(argv[i], "webwidget") == 0 ||
                   qstrcmp(argv[i], "hover") == 0 || qstrcmp(argv[i], "banner") == 0;
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform the user has set is kept. Otherwise "page" with DISPLAY=:0 leaves the choice to
    // Qt, while "demo" on the same display, or "page" without one, goes offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !(pageMode && display))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    khost::webview::prepareProcess();
    QApplication application(argc, argv);
    QTextStream console(stdout);
    QTextStream errors(stderr);

    Options options;
    QString error;
    // Taken from Qt and not from argv: QApplication has by now removed the options it handles
    // itself, such as -platform, which parseOptions() would refuse.
    const QStringList arguments = QCoreApplication::arguments();
    // Checked before parsing, so help is given even when the rest of the line is wrong, and no
    // profile is opened for it.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        console << QString::fromLatin1(kUsage).arg(HostProfileSetup::defaultRoot(), ModuleLoader::defaultModulePath());
        return 0;
    }
    if (!parseOptions(arguments, &options, &error)) {
        errors << "kfabrohost: " << error << '\n'
               << QString::fromLatin1(kUsage).arg(HostProfileSetup::defaultRoot(), ModuleLoader::defaultModulePath());
        return 2;
    }
    // Opened before any HostSession is made and declared outside their scopes, so the profile
    // object outlives every session that works in it.
    HostProfileSetup profile;
    if (!profile.open(options.profile, &error)) {
        errors << "kfabrohost: " << error << '\n';
        return 2;
    }
    // Follows a successful open(), since the settings go into the profile that was opened there.
    if (!HostProfileSetup::writeCaptureSettings()) {
        errors << "kfabrohost: the settings of the profile " << QDir::toNativeSeparators(profile.root())
               << " cannot be written\n";
        return 2;
    }

    // Shares the console stream with the interactive shell, so transcript and prompt come out in
    // the order they are written. It also keeps the step and problem counts used in the result
    // lines.
    TranscriptPrinter out(console);
    out.heading(QStringLiteral("kfabrohost %1: the clipboard add-on in a desktop session of its own").arg(options.mode));
    out.heading(QStringLiteral("profile: ") + QDir::toNativeSeparators(profile.root()));
    out.heading(QStringLiteral("account: %1 (user id %2), signed in")
                    .arg(HostSession::account().nickName, HostSession::account().userId));

    bool ok = true;
    // Each page mode below has the same form: a HostSession held for the length of the block, a
    // temporary object whose run() gives the verdict, then a result line and an early return. None
    // of them touches the module loader or --module.
    if (options.mode == QLatin1String("hover")) {
        HostSession session;
        ok = HoverPreviewSession(out, options.grab).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: the page's hover preview opened, showed its picture and hid.")
                       : QStringLiteral("Result: the hover preview did not do what it should; see above."));
        return ok ? 0 : 1;
    }
    if (options.mode == QLatin1String("banner")) {
        HostSession session;
        ok = BannerSession(out).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: the banner showed its activity, stayed closed for its interval, and the "
                                        "cloud-service dialog stored the user's choice.")
                       : QStringLiteral("Result: a check of the banner or the dialog FAILED; see above."));
        return ok ? 0 : 1;
    }
    if (options.mode == QLatin1String("webwidget")) {
        HostSession session;
        ok = WebWidgetPageSession(out).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: the page widget delivered the callbacks in order and showed the error page.")
                       : QStringLiteral("Result: a check of the page widget FAILED; see above."));
        return ok ? 0 : 1;
    }
    if (options.mode == QLatin1String("upload")) {
        HostSession session;
        // Besides the transcript, the upload session is given the profile's root directory.
        ok = UgcUploadSession(out, profile.root()).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: the file, its thumbnail and the library record arrived.")
                       : QStringLiteral("Result: the upload did not arrive whole; see above."));
        return ok ? 0 : 1;
    }
    if (options.mode == QLatin1String("page")) {
        HostSession session;
        ok = ScriptPageSession(out).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: every call of the page was answered.")
                       : QStringLiteral("Result: a call of the page had no answer; see above."));
        return ok ? 0 : 1;
    }
    if (options.mode == QLatin1String("insert")) {
        HostSession session;
        ok = InsertPageSession(out).run();
        out.blank();
        out.heading(ok ? QStringLiteral("Result: every insertion did what it says.")
                       : QStringLiteral("Result: %1 check(s) FAILED; see above.").arg(out.problems()));
        return ok ? 0 : 1;
    }
    {
        // The order of declaration matters: destruction runs backwards, so the loader's
        // destructor, which unloads a module still held, runs after the lifecycle is gone and
        // while the session still exists.
        HostSession session;
        ModuleLoader loader;
        AddOnLifecycle lifecycle(session, loader, out);
        // Declared out here because the shell must live on after the timer callback returns; in
        // demo mode it stays null.
        std::unique_ptr<HostShell> shell;
        // Deferred until the event loop runs, because a quit() called before exec() would have no
        // effect and the program would then wait forever. Capturing locals by reference works
        // since exec() returns before they go out of scope.
        QTimer::singleShot(0, [&] {
            if (!lifecycle.start(options.module)) {
                ok = false;
                // A failed start ends a demo at once. The shell goes on if the module is at least
                // loaded, so that the user can look into it, but `ok` stays false and the exit
                // status will be 1.
                if (options.mode == QLatin1String("demo") || !loader.isLoaded()) {
                    QCoreApplication::quit();
                    return;
                }
            }
            if (options.mode == QLatin1String("demo")) {
                // run() stands left of && so that it is executed whatever `ok` holds; the same
                // order is used for stop() below.
                ok = DemoScript(session, out, profile.tempDir()).run() && ok;
                QCoreApplication::quit();
                return;
            }
            shell = std::make_unique<HostShell>(session, out, console);
            // The callback ends here, but the event loop keeps running and serves the shell until
            // something quits the application.
            shell->start();
        });
        QCoreApplication::exec();
        // The shell goes before the add-on is stopped, so no prompt is left working on a session
        // that is being taken down.
        shell.reset();
        // Stopping is part of the test: a failure here turns a good run into exit status 1, and
        // the stop is carried out even after earlier failures.
        ok = lifecycle.stop() && ok;
    }
    out.blank();
    // Printed after the block above has closed, so session, loader and lifecycle are already
    // destroyed when the result appears.
    if (!ok)
        out.heading(QStringLiteral("Result: %1 check(s) FAILED or MISSING; see above.").arg(out.problems()));
    else if (options.mode == QLatin1String("demo"))
        out.heading(QStringLiteral("Result: every step did what it says (%1 steps).").arg(out.steps()));
    else
        out.heading(QStringLiteral("The history stays in the profile %1.").arg(QDir::toNativeSeparators(profile.root())));
    return ok ? 0 : 1;
}
