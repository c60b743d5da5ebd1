// One clipboard capture against the floor of its own disk and database work,
// in a history of 10,000 items (--items=N), and a burst of copies through the
// listener.
//
// "Capture" runs the history manager's capture path for a copy of text and
// HTML in "zolq.exe" (CF_UNICODETEXT and "HTML Format", with the CF_TEXT,
// CF_OEMTEXT and CF_LOCALE the clipboard makes from the text), as the
// listener's worker runs it, each capture paired with its floor by turns in
// one loop: the floor writes the same files with the same bytes (five data
// files, "ft.lst", "itemdata", "viewdata") into a new folder with plain file
// writes and inserts the same row with one raw SQLite statement into a copy
// of the same history, so the ratio of the two is the cost of reading the
// clipboard, digesting, classifying, the store's extra statements, the
// storage state and the bookkeeping. "Capture_AfterIdleMinute" is the same
// with the manager's clock a minute on before each capture. At the end a
// verdict: each capture case against 1.5 times its floor. "Burst" has the program
// copy 100 times back to back while the module listens, and waits until the
// last copy is in the history.
//
//   capture_benchmark [--benchmark_filter=...] [--items=N]
#include "itemclassification.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxhistorysize.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxmultiitemdata.h"

#include <benchmark/benchmark.h>
#include <khost/khostprofile.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kplatform::control::ClipboardData;
using kplatform::control::SimulatedApplication;

namespace {

int g_items = 10000;
int g_copy = 0;
// How far the manager's clock is ahead of the real one: the idle time the
// captures have been given.
std::atomic<qint64> g_clockOffsetMs{0};

const char *const kWords[] = {"report", "budget",   "meeting", "quarter", "sales",   "project", "plan",
                              "review", "customer", "team",    "data",    "total",   "summary", "draft",
                              "final",  "invoice",  "order",   "table",   "revenue", "growth"};

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

std::u16string sentence(int seed, int words)
{
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i)
            text += ' ';
        text += kWords[random() % (sizeof kWords / sizeof *kWords)];
    }
    return kplatform::control::toUtf16(text + " #" + std::to_string(seed));
}

// A text and HTML copy with the text of `seed`: what a paragraph copied in the
// word processor puts on the clipboard.
std::vector<ClipboardData> textAndHtml(int seed)
{
    const std::u16string text = sentence(seed, 40);
    const std::string utf8 = kplatform::control::toUtf8(text);
    return {ClipboardData::unicodeText(text),
            ClipboardData::html("<p style=\"margin:0\"><span lang=\"en\">" + utf8 + "</span></p>")};
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The profile, the history of `g_items` items (rows and item folders) and
// the module with its manager, made once.
struct Bench
{
    QTemporaryDir root;
    std::unique_ptr<SimulatedApplication> zolq;
    clpbrd::KClpBrdModule *module = nullptr;
    clpbrd::KxMultiClipboardDataMgr *manager = nullptr;
    QString floorDb;
    QString floorDir;
    // The files of the last capture, for the floor to write again.
    std::vector<std::pair<QString, QByteArray>> files;
    clpbrd::KxMultiItemData row;
};

// Fills the history file (made by the store, so it has the store's schema and
// index) with rows and a folder with three files for each, as captures leave them.
void fillHistory(const QString &dbPath)
{
    {
        clpbrd::KxLocalStorage store;
        store.open(dbPath);
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open(dbPath.toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
              "deletemark, tag, folderid, showstate, userid) VALUES (?, 2, '', 'zolq.exe', ?, ?, 1, "
              "'', '', 2, '')",
              -1, &insert, nullptr),
          db, "prepare");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString history = getDefaultItemDir();
    for (int i = 0; i < g_items; ++i) {
        const QByteArray text = kplatform::control::toUtf8(sentence(1000000 + i, 12)).c_str();
        const QString md5 = md5Hex(text);
        const QByteArray id = md5.toLatin1();
        sqlite3_bind_text(insert, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.constData(), text.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, now - qint64(g_items - i) * 80000);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        QDir().mkpath(history + md5);
        for (const char *name : {"13_1", "1_1", "ft.lst"}) {
            QFile file(history + md5 + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

Bench &bench()
{
    static Bench *instance = [] {
        auto *b = new Bench;
        khost::HostProfile::setRoot(b->root.path());
        qputenv("TMPDIR", QDir(b->root.path()).filePath(QStringLiteral("tmp")).toLocal8Bit());
        QDir().mkpath(QDir(b->root.path()).filePath(QStringLiteral("tmp")));
        {
            KPluginsSettings settings;
            settings.beginGroup(QStringLiteral("ksmartresourceshop"));
            settings.setValue(QStringLiteral("picklevel"), 1);
            settings.setValue(QStringLiteral("listenClipbrd"), true);
            settings.endGroup();
        }
        kplatform::control::resetSession();
        const QString dbPath = getClipboardHomeDir() + QStringLiteral("clipbrd.db");
        fillHistory(dbPath);
        b->floorDb = QDir(b->root.path()).filePath(QStringLiteral("floor.db"));
        QFile::copy(dbPath, b->floorDb);
        b->floorDir = getDefaultItemDir() + QStringLiteral("floor/");
        QDir().mkpath(b->floorDir);
        b->zolq =
            std::make_unique<SimulatedApplication>(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
        b->module = clpbrd::KClpBrdModule::instance();
        b->manager = b->module->multiClipboardDataMgr();
        clpbrd::KxHistorySize &size = b->manager->historySize();
        size.setClock([] { return QDateTime::currentMSecsSinceEpoch() + g_clockOffsetMs; });
        // What the manager's start does: the walk, off the captures' path,
        // ended before the first capture.
        size.check();
        while (size.walking())
            QThread::msleep(10);
        return b;
    }();
    return *instance;
}

// The capture as the worker runs it.
void captureNow(Bench &b)
{
    b.manager->notifyClipbrdDataChanged();
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The floor of one capture: the last capture's files with the same bytes into
// a new folder with plain writes, and its row with one prepared raw insert
// into a copy of the same history.
class Floor
{
public:
    explicit Floor(Bench &b) : m_bench(b)
    {
        check(sqlite3_open(b.floorDb.toUtf8().constData(), &m_db), m_db, "open floor");
        check(sqlite3_prepare_v2(
                  m_db,
                  "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                  "deletemark, tag, folderid, showstate, userid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?)",
                  -1, &m_insert, nullptr),
              m_db, "prepare floor");
    }
    ~Floor()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;

    void write()
    {
        static int n = 0; // the floor's ids go on across benchmarks
        const clpbrd::KxMultiItemData &row = m_bench.row;
        const QByteArray content = row.content.toUtf8();
        const QByteArray source = row.source.toUtf8();
        const QByteArray realText = row.realText.toUtf8();
        const QByteArray id = QByteArray::number(++n).rightJustified(32, '0');
        const QString folder = m_bench.floorDir + QString::fromLatin1(id);
        QDir().mkdir(folder);
        for (const auto &entry : m_bench.files) {
            QFile file(folder + QLatin1Char('/') + entry.first);
            file.open(QIODevice::WriteOnly);
            file.write(entry.second);
        }
        sqlite3_bind_text(m_insert, 1, id.constData(), id.size(), SQLITE_STATIC);
        sqlite3_bind_int(m_insert, 2, row.type);
        sqlite3_bind_text(m_insert, 3, content.constData(), content.size(), SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 4, source.constData(), source.size(), SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 5, realText.constData(), realText.size(), SQLITE_STATIC);
        sqlite3_bind_int64(m_insert, 6, row.time);
        sqlite3_bind_int(m_insert, 7, row.deletemark ? 1 : 0);
        sqlite3_bind_text(m_insert, 8, "", 0, SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 9, "", 0, SQLITE_STATIC);
        sqlite3_bind_int(m_insert, 10, row.showstate);
        sqlite3_bind_text(m_insert, 11, "", 0, SQLITE_STATIC);
        check(sqlite3_step(m_insert), m_db, "insert floor");
        sqlite3_reset(m_insert);
    }

private:
    Bench &m_bench;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

// One capture, untimed, whose files and row the floor writes again.
void captureFloorTemplate(Bench &b)
{
    if (!b.files.empty())
        return;
    b.zolq->copy(textAndHtml(++g_copy));
    captureNow(b);
    const QString md5 = b.manager->recentItemMd5s().value(0);
    const QString folder = getDefaultItemDir() + md5 + QLatin1Char('/');
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + name);
        file.open(QIODevice::ReadOnly);
        b.files.emplace_back(name, file.readAll());
    }
    b.manager->localStorage()->get(md5, &b.row);
}

// Each iteration: a new copy (not timed), then the capture and its floor by
// turns first, on the wall clock; the benchmark's time is the capture's, the
// counter "floor" the floor's. `idleMs`: the manager's clock moves on this
// much before each capture, as if nobody had copied for that long. A walk
// the capture asked of the runner ends before the next pair, untimed: the
// pairs measure the captures, not a walk running beside them.
void runPairs(benchmark::State &state, qint64 idleMs)
{
    Bench &b = bench();
    captureFloorTemplate(b);
    Floor floor(b);
    double floorSeconds = 0;
    double walks = 0;
    bool captureFirst = true;
    for (auto _ : state) {
        while (b.manager->historySize().walking())
            QThread::msleep(1);
        b.zolq->copy(textAndHtml(++g_copy));
        g_clockOffsetMs += idleMs;
        double captureSeconds = 0;
        const auto timedCapture = [&] {
            const double start = wallSeconds();
            captureNow(b);
            captureSeconds = wallSeconds() - start;
            if (b.manager->historySize().walking())
                ++walks;
        };
        const auto timedFloor = [&] {
            const double start = wallSeconds();
            floor.write();
            floorSeconds += wallSeconds() - start;
        };
        if (captureFirst) {
            timedCapture();
            timedFloor();
        } else {
            timedFloor();
            timedCapture();
        }
        captureFirst = !captureFirst;
        state.SetIterationTime(captureSeconds);
    }
    state.counters["floor"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["walks_asked"] = walks;
    state.counters["files"] = static_cast<double>(b.files.size());
}

void BM_Capture_TextHtml(benchmark::State &state)
{
    runPairs(state, 0);
}
BENCHMARK(BM_Capture_TextHtml)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(3.0);

// The same after a minute without copies each time.
void BM_Capture_AfterIdleMinute(benchmark::State &state)
{
    runPairs(state, 61000);
}
BENCHMARK(BM_Capture_AfterIdleMinute)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(3.0);

// The steps of a capture one by one, for where its time goes: the clipboard
// into a new item folder, the classification (which reads the clipboard
// again), the item data file, and the row.
void BM_Step_Clipboard2Disk(benchmark::State &state)
{
    Bench &b = bench();
    clpbrd::KxMultiClipDiskConnecter connecter;
    for (auto _ : state) {
        state.PauseTiming();
        b.zolq->copy(textAndHtml(++g_copy));
        state.ResumeTiming();
        QList<ushort> formats;
        benchmark::DoNotOptimize(connecter.clipboard2Disk(&formats));
    }
}
BENCHMARK(BM_Step_Clipboard2Disk)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Step_Classify(benchmark::State &state)
{
    Bench &b = bench();
    clpbrd::KxMultiClipDiskConnecter connecter;
    b.zolq->copy(textAndHtml(++g_copy));
    QList<ushort> formats;
    const QString md5 = connecter.clipboard2Disk(&formats);
    for (auto _ : state) {
        std::unique_ptr<clpbrd::KxMultiItemData> item =
            clpbrd::createItem(md5, formats, QStringLiteral("zolq.exe"));
        benchmark::DoNotOptimize(clpbrd::itemPlainText(md5));
    }
}
BENCHMARK(BM_Step_Classify)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Step_ItemDataAndViewData(benchmark::State &state)
{
    Bench &b = bench();
    clpbrd::KxMultiClipDiskConnecter connecter;
    for (auto _ : state) {
        state.PauseTiming();
        b.zolq->copy(textAndHtml(++g_copy));
        QList<ushort> formats;
        const QString md5 = connecter.clipboard2Disk(&formats);
        std::unique_ptr<clpbrd::KxMultiItemData> item =
            clpbrd::createItem(md5, formats, QStringLiteral("zolq.exe"));
        state.ResumeTiming();
        writeItemData(item.get());
        connecter.saveViewData(*item);
    }
}
BENCHMARK(BM_Step_ItemDataAndViewData)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Step_StoreInsert(benchmark::State &state)
{
    Bench &b = bench();
    clpbrd::KxMultiItemData item = b.row;
    static int n = 0;
    for (auto _ : state) {
        item.md5 = QString::number(++n).rightJustified(32, QLatin1Char('f'));
        b.manager->localStorage()->insert(item.md5, &item);
    }
}
BENCHMARK(BM_Step_StoreInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The walk of the whole history folder that would give the storage state of
// page message 5; no capture makes it: the manager's kept size is walked on
// the "default" runner at the start and then at most once an hour.
void BM_HistoryFolderWalk(benchmark::State &state)
{
    bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(getHistoryFolderSize());
}
BENCHMARK(BM_HistoryFolderWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100 copies as fast as the program makes them, while the module listens: the
// program is never held, and the worker takes what has come each time it looks.
void BM_Burst100(benchmark::State &state)
{
    Bench &b = bench();
    if (!b.module->isStarted())
        b.module->start();
    double captured = 0;
    double copyMicros = 0;
    for (auto _ : state) {
        const int first = g_copy + 1;
        QElapsedTimer copying;
        copying.start();
        for (int i = 0; i < 100; ++i)
            b.zolq->copy(textAndHtml(++g_copy));
        copyMicros += static_cast<double>(copying.nsecsElapsed()) / 1000.0;
        // Settled: the last copy is in the history.
        const QStringList before = b.manager->recentItemMd5s();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const QStringList recent = b.manager->recentItemMd5s();
            if (!recent.isEmpty() && (recent != before)) {
                clpbrd::KxMultiItemData newest;
                b.manager->localStorage()->get(recent.first(), &newest);
                if (newest.realText.endsWith(QStringLiteral("#%1").arg(g_copy)))
                    break;
            }
            QThread::usleep(200);
        }
        int count = 0;
        for (const QString &md5 : b.manager->recentItemMd5s()) {
            clpbrd::KxMultiItemData item;
            b.manager->localStorage()->get(md5, &item);
            const int seed = item.realText.section(QLatin1Char('#'), -1).toInt();
            if (seed >= first)
                ++count;
        }
        captured += count;
    }
    state.counters["captured/burst"] = benchmark::Counter(captured, benchmark::Counter::kAvgIterations);
    state.counters["copy_us/burst"] = benchmark::Counter(copyMicros, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Burst100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The console's report, then the verdict: each capture case (a run with a
// "floor") against 1.5 times its floor, medians when there are repetitions.
class VerdictReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
                continue;
            const auto floor = run.counters.find("floor");
            if (floor == run.counters.end())
                continue;
            m_cases.emplace_back(run.run_name.function_name,
                                 std::make_pair(run.GetAdjustedRealTime(), floor->second.value));
        }
    }

    // False when a case is over its bound.
    bool printVerdict() const
    {
        bool met = true;
        std::printf("\nCaptures against their floors at %d items (wall time, us):\n\n"
                    "| case | capture | floor | capture / floor | within 1.5x |\n|---|---:|---:|---:|---|\n",
                    g_items);
        for (const auto &entry : m_cases) {
            const double ratio = entry.second.first / entry.second.second;
            met = met && ratio <= 1.5;
            std::printf("| %s | %.0f | %.0f | %.2f | %s |\n", entry.first.c_str(), entry.second.first,
                        entry.second.second, ratio, ratio <= 1.5 ? "yes" : "no");
        }
        return met;
    }

private:
    std::vector<std::pair<std::string, std::pair<double, double>>> m_cases;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--items=", 8) == 0)
            g_items = std::atoi(argv[i] + 8);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    VerdictReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printVerdict();
    clpbrd::KClpBrdModule::destroyInstance();
    bench().zolq.reset();
    return met ? 0 : 1;
}
