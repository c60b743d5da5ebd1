// The session outlives the add-on's loads and unloads, as the suite's own
// objects do: after the add-on's unload nothing on the application objects may
// need the add-on's code, or the session's end would run code that is gone.
#include "addonlifecycle.h"
#include "hostprofilesetup.h"
#include "hostsession.h"
#include "moduleloader.h"
#include "testsupport.h"

#include <kcloudsvrproxy.h>
#include <kcoreapplication.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <dlfcn.h>

#include <memory>

namespace {

const int kAnswerTimeoutMs = 10000;

// The objects under `root` whose class's code is in no loaded file: their
// virtual table (the first word of a QObject) lies outside every mapped
// library. Asked without calling into them, so an object of unloaded code is
// reported instead of crashing the walk.
void collectOrphans(QObject *root, QStringList &orphans)
{
    for (QObject *child : root->children()) {
        const void *table = *reinterpret_cast<void *const *>(child);
        Dl_info info{};
        if (dladdr(table, &info) == 0) {
            orphans.append(QStringLiteral("a child of a %1").arg(QString::fromLatin1(root->metaObject()->className())));
            continue; // its children are reached through its own code
        }
        collectOrphans(child, orphans);
    }
}

QStringList orphansOfTheApplication()
{
    QStringList orphans;
    if (KCoreApplication *core = KCoreApplication::instance())
        collectOrphans(core, orphans);
    collectOrphans(QCoreApplication::instance(), orphans);
    return orphans;
}

TEST(HostSessionWithTheAddOn, ItsUnloadsLeaveTheApplicationNothingOfItsCodeAndTheSessionEnds)
{
    // The add-on's libraries come and go with it: in a process of its own, so
    // that no earlier test has loaded them for the process.
    testsupport::inOwnProcess([] {
        testsupport::TemporaryRoot root;
        HostProfileSetup setup;
        QString error;
        ASSERT_TRUE(setup.open(root.path(), &error)) << error.toStdString();
        ASSERT_TRUE(HostProfileSetup::writeCaptureSettings());
        auto session = std::make_unique<HostSession>();
        // The suite's cloud client is there before the add-on: made first by
        // the add-on, in a host that had not loaded the client's library
        // itself, it would stay on the application with its code unloaded.
        EXPECT_NE(KCoreApplication::instance()->findChild<KCloudSvrProxy *>(QString(), Qt::FindDirectChildrenOnly),
                  nullptr);
        for (int round = 1; round <= 3; ++round) {
            ModuleLoader loader;
            ASSERT_TRUE(loader.load(ModuleLoader::defaultModulePath(), &error)) << error.toStdString();
            EXPECT_EQ(loader.acceptHostMessage(ModuleLoader::commandLine(SuiteApplications::hostExePath(),
                                                                         AddOnLifecycle::kStartRequest)),
                      100);
            // The first list: the add-on has started and reached the suite's services.
            EXPECT_TRUE(session->page().request(9, {}, 9, kAnswerTimeoutMs)) << "round " << round;
            // As when the suite quits: the quit hooks, then the unload.
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
            QString detail;
            ASSERT_EQ(loader.unload(&detail), ModuleLoader::UnloadResult::Unloaded) << detail.toStdString();
            const QStringList orphans = orphansOfTheApplication();
            ASSERT_TRUE(orphans.isEmpty()) << "round " << round << ": "
                                           << orphans.join(QStringLiteral(", ")).toStdString();
        }
        // What the application goes on doing, then the session's end, reach no
        // code of the add-on.
        testsupport::processEventsFor(200);
        session.reset();
    });
}

} // namespace
