// One clipboard capture against the floor of its own disk and database work,
// in a history of 10,000 items, and a burst of copies through the listener.
//
// "Capture" runs the history manager's capture path for a copy of text and
// HTML in "zolq.exe" (CF_UNICODETEXT and "HTML Format", with the CF_TEXT,
// CF_OEMTEXT and CF_LOCALE the clipboard makes from the text), as the
// listener's worker runs it. Its "Floor" twin writes the same files with the
// same bytes (five data files, "ft.lst", "itemdata", "viewdata") into a new
// folder with plain file writes and inserts the same row with one raw SQLite
// statement into a copy of the same history, so the ratio of the two is the
// cost of reading the clipboard, digesting, classifying, the store's extra
// statements, the storage state and the bookkeeping. "Burst" has the program
// copy 100 times back to back while the module listens, and waits until the
// last copy is in the history.
//
//   capture_benchmark [--benchmark_filter=...] [--items=N]
#include "itemclassification.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kclpbrdmodule.h"
#include "kxmulticlipdiskconnecter.h"
#include "kxlocalstorage.h"
#include "kxmulticlipboarddatamgr.h"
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

const char *const kWords[] = {"report", "budget", "meeting", "quarter", "sales",   "project", "plan",
                              "review", "customer", "team",  "data",    "total",   "summary", "draft",
                              "final",  "invoice", "order",  "table",   "revenue", "growth"};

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
    check(sqlite3_prepare_v2(db,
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
        b->zolq = std::make_unique<SimulatedApplication>(u"zolq.exe", u"C:/Program Files/Zolq/office6/zolq.exe");
        b->module = clpbrd::KClpBrdModule::instance();
        b->manager = b->module->multiClipboardDataMgr();
        return b;
    }();
    return *instance;
}

// The capture as the worker runs it.
void captureNow(Bench &b)
{
    b.manager->notifyClipbrdDataChanged();
}

void BM_Capture_TextHtml(benchmark::State &state)
{
    Bench &b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.zolq->copy(textAndHtml(++g_copy));
        state.ResumeTiming();
        captureNow(b);
    }
    // The files and row of the last capture, for the floor.
    const QString md5 = b.manager->recentItemMd5s().value(0);
    const QString folder = getDefaultItemDir() + md5 + QLatin1Char('/');
    b.files.clear();
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + name);
        file.open(QIODevice::ReadOnly);
        b.files.emplace_back(name, file.readAll());
    }
    b.manager->localStorage()->get(md5, &b.row);
    state.counters["files"] = static_cast<double>(b.files.size());
}
BENCHMARK(BM_Capture_TextHtml)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

void BM_Floor_TextHtml(benchmark::State &state)
{
    Bench &b = bench();
    if (b.files.empty()) {
        state.SkipWithError("run BM_Capture_TextHtml first");
        return;
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open(b.floorDb.toUtf8().constData(), &db), db, "open floor");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO localstorage_v0 (id, type, content, source, realtext, timestamp, "
                             "deletemark, tag, folderid, showstate, userid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          db, "prepare floor");
    const QByteArray content = b.row.content.toUtf8();
    const QByteArray source = b.row.source.toUtf8();
    const QByteArray realText = b.row.realText.toUtf8();
    static int n = 0; // the benchmark runs this function more than once
    for (auto _ : state) {
        const QByteArray id = QByteArray::number(++n).rightJustified(32, '0');
        const QString folder = b.floorDir + QString::fromLatin1(id);
        QDir().mkdir(folder);
        for (const auto &entry : b.files) {
            QFile file(folder + QLatin1Char('/') + entry.first);
            file.open(QIODevice::WriteOnly);
            file.write(entry.second);
        }
        sqlite3_bind_text(insert, 1, id.constData(), id.size(), SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, b.row.type);
        sqlite3_bind_text(insert, 3, content.constData(), content.size(), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, source.constData(), source.size(), SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, realText.constData(), realText.size(), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 6, b.row.time);
        sqlite3_bind_int(insert, 7, b.row.deletemark ? 1 : 0);
        sqlite3_bind_text(insert, 8, "", 0, SQLITE_STATIC);
        sqlite3_bind_text(insert, 9, "", 0, SQLITE_STATIC);
        sqlite3_bind_int(insert, 10, b.row.showstate);
        sqlite3_bind_text(insert, 11, "", 0, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert floor");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_Floor_TextHtml)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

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
        std::unique_ptr<clpbrd::KxMultiItemData> item = clpbrd::createItem(md5, formats, QStringLiteral("zolq.exe"));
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
        std::unique_ptr<clpbrd::KxMultiItemData> item = clpbrd::createItem(md5, formats, QStringLiteral("zolq.exe"));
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

// The walk of the whole history folder that the storage state of page message
// 5 asks for, which the manager makes at most once a minute.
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
    benchmark::RunSpecifiedBenchmarks();
    clpbrd::KClpBrdModule::destroyInstance();
    bench().zolq.reset();
    return 0;
}
