// The add-on's start-up as the host sees it, on histories of 1,000 to 100,000
// items like the store benchmark's: from the call of AcceptHostMessage to the
// first page list (command 9) answered at the page's window. Each run puts
// the history back as it was made, loads the module, starts it, asks, and
// unloads it again (not timed), so every run is a first start of the add-on
// on that history, its file in the system's cache (cold 0) or not (cold 1). The counter "rss_growth_MB" is what the
// process's resident memory grew by from before the load to the answer: it
// must not grow with the history.
//
//   hoststartup_benchmark [--module=FILE] [--no_item_folders] [--no_view_data] [--benchmark_filter=...]
#include "addonlifecycle.h"
#include "benchmarkhistory.h"
#include "hostprofilesetup.h"
#include "hostsession.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxlocalstorage.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"
#include "moduleloader.h"

#include <krt/krt.h>
#include <ksettings.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

const int kAnswerTimeoutMs = 10000;

QString g_modulePath;
// --no_item_folders: the history's rows without their folders on disk, to
// tell the cost of the folders from the rows'.
bool g_itemFolders = true;
// --no_view_data: item folders as an older profile may hold them, without the
// view record every capture writes, which every start then writes for each.
bool g_viewData = true;

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One profile per history size, made once: a history like the store
// benchmark's (benchhistory::makeHistory: long texts, tags, folders) in the
// add-on's place ("<office home>/fabroclipboard/clipbrd.db"), an item folder
// on disk for every item as a capture leaves it, and a copy of the file as it was made, which every
// run starts from: so each run is a first start of that history, whose
// clean-ups find every tag list and folder id still to clear (the history
// has no favourites to take them from).
struct Profile
{
    QString root;
    QString history;
    QString pristine;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

const Profile &profileWithHistory(int rows)
{
    static std::map<int, Profile> profiles;
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    const auto known = profiles.find(rows);
    if (known != profiles.end())
        return known->second;
    auto &dir = dirs[rows];
    dir = std::make_unique<QTemporaryDir>();
    HostProfileSetup setup;
    QString error;
    if (!setup.open(dir->path(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::abort();
    }
    HostProfileSetup::writeCaptureSettings();
    {
        // The trim at start keeps "clipbrdCacheDataNum" items (1000 by default):
        // the history must stay at its size from run to run.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("ksmartresourceshop"));
        settings.setValue(QStringLiteral("clipbrdCacheDataNum"), 10 * rows);
        settings.endGroup();
    }
    const QString home = krt::dirs::officeHome() + QStringLiteral("/fabroclipboard");
    QDir().mkpath(home);
    Profile profile;
    profile.root = dir->path();
    profile.history = home + QStringLiteral("/clipbrd.db");
    profile.pristine = dir->path() + QStringLiteral("/clipbrd-made.db");
    std::vector<std::string> ids;
    benchhistory::makeHistory(profile.pristine, rows, ids);
    // Each item's folder as a capture leaves it: one text format, the format
    // list, the item's record and its view record.
    const QString items = getDefaultItemDir();
    for (const std::string &id : g_itemFolders ? ids : std::vector<std::string>()) {
        const QString md5 = QString::fromStdString(id);
        const QString folder = items + md5;
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/13_1"), QByteArray("t\0e\0x\0t\0\0\0", 10));
        QFile list(folder + QStringLiteral("/ft.lst"));
        clpbrd::KxMultiClipDiskConnecter::writeFormatListFile(list,
                                                             {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")}});
        clpbrd::KxMultiItemData record;
        record.md5 = md5;
        record.type = 2;
        record.content = QStringLiteral("text");
        record.source = QStringLiteral("benchmark.exe");
        record.time = QDateTime::currentMSecsSinceEpoch();
        if (!writeItemData(&record)) {
            std::fprintf(stderr, "cannot write the record of %s\n", qPrintable(md5));
            std::abort();
        }
        if (g_viewData)
            clpbrd::KxMultiClipDiskConnecter::saveViewData(record);
    }
    return profiles.emplace(rows, profile).first->second;
}

// The history as it was made, in place; for a cold start out of the
// system's cache too.
void restoreHistory(const Profile &profile, bool cold)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(profile.history + QLatin1String(suffix));
    if (!QFile::copy(profile.pristine, profile.history)) {
        std::fprintf(stderr, "cannot copy the history\n");
        std::abort();
    }
    const int fd = ::open(QFile::encodeName(profile.history).constData(), O_RDONLY);
    if (fd < 0)
        return;
    // The copy's pages are written out first: only clean pages leave the cache.
    ::fdatasync(fd);
    if (cold)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_StartToFirstList(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const bool cold = state.range(1) != 0;
    const Profile &profile = profileWithHistory(rows);
    HostProfileSetup setup;
    QString error;
    setup.open(profile.root, &error);
    // The session outlives the add-on's loads and unloads, as the suite's own
    // objects do, and goes after the last of them.
    HostSession session;
    double growth = 0;
    int listed = 0;
    for (auto _ : state) {
        restoreHistory(profile, cold);
        const double before = residentMegabytes();
        ModuleLoader loader;
        if (!loader.load(g_modulePath, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const QString commandLine =
            ModuleLoader::commandLine(SuiteApplications::hostExePath(), AddOnLifecycle::kStartRequest);
        const auto begin = std::chrono::steady_clock::now();
        loader.acceptHostMessage(commandLine);
        const std::optional<QVariantMap> answer = session.page().request(9, {}, 9, kAnswerTimeoutMs);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        growth += residentMegabytes() - before;
        listed = answer ? answer->value(QStringLiteral("totalCnt")).toInt() : 0;
        // As when the suite quits: the add-on's quit hooks run, then it is unloaded.
        QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
        QString detail;
        const ModuleLoader::UnloadResult unloaded = loader.unload(&detail);
        if (!answer) {
            state.SkipWithError("the add-on does not answer command 9 (the history list) yet");
            break;
        }
        if (unloaded != ModuleLoader::UnloadResult::Unloaded) {
            state.SkipWithError(qPrintable(QStringLiteral("the add-on cannot be started again: ") + detail));
            break;
        }
    }
    state.counters["rss_growth_MB"] = benchmark::Counter(growth, benchmark::Counter::kAvgIterations);
    state.counters["history_items"] = listed; // the "totalCnt" the add-on answered
}
BENCHMARK(BM_StartToFirstList)
    ->ArgNames({"items", "cold"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    g_modulePath = ModuleLoader::defaultModulePath();
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--module=", 9) == 0)
            g_modulePath = QString::fromLocal8Bit(argv[i] + 9);
        else if (qstrcmp(argv[i], "--no_item_folders") == 0)
            g_itemFolders = false;
        else if (qstrcmp(argv[i], "--no_view_data") == 0)
            g_viewData = false;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
