// The add-on's start-up as the host sees it, on histories of 1,000 to 100,000
// items: from the call of AcceptHostMessage to the first page list (command 9)
// answered at the page's window. Each run loads the module, starts it, asks,
// and unloads it again (not timed), so every run is a cold start of the
// add-on on a warm history file. The counter "rss_growth_MB" is what the
// process's resident memory grew by from before the load to the answer: it
// must not grow with the history.
//
//   hoststartup_benchmark [--module=FILE] [--benchmark_filter=...]
#include "addonlifecycle.h"
#include "hostprofilesetup.h"
#include "hostsession.h"
#include "kxlocalstorage.h"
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

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

const char *const kSources[] = {"zolq.exe", "qir.exe", "vyp.exe"};
const int kTypes[] = {2, 2, 2, 2, 3, 4, 4, 0x21, 0x10000};
const int kAnswerTimeoutMs = 10000;

QString g_modulePath;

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

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// One profile per history size, made once: the store creates the schema in
// the add-on's place ("<office home>/fabroclipboard/clipbrd.db"), then the rows
// go in through SQLite in one transaction.
QString profileWithHistory(int rows)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> profiles;
    auto &dir = profiles[rows];
    if (dir)
        return dir->path();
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
    const QString path = home + QStringLiteral("/clipbrd.db");
    {
        clpbrd::KxLocalStorage store;
        store.open(path);
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open16(path.utf16(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                             "deletemark, tag, folderid, showstate) VALUES (?, ?, ?, ?, ?, ?, 1, '', '', 2)",
                             -1, &insert, nullptr),
          db, "prepare");
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(rows) * 80000;
    for (int i = 0; i < rows; ++i) {
        const std::string id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toStdString();
        const std::string text = QStringLiteral("copied text number %1 of the history").arg(i).toStdString();
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, kTypes[i % int(std::size(kTypes))]);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, kSources[i % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 6, start + qint64(i) * 80000);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    return dir->path();
}

void BM_StartToFirstList(benchmark::State &state)
{
    const int rows = int(state.range(0));
    HostProfileSetup setup;
    QString error;
    setup.open(profileWithHistory(rows), &error);
    HostSession session;
    double growth = 0;
    int listed = 0;
    for (auto _ : state) {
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
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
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
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
