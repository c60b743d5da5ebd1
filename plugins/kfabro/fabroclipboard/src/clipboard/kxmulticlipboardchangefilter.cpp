/*
 * Decides whether a clipboard change is worth capturing. A chain of filters is asked in a fixed
 * order and the first refusal ends the pass; the filters look at marker formats, the sequence
 * number, a protection time in the settings and the size of a copied cell range. Each filter that
 * needs the data object fetches it afresh. When that fails, the earlier filters let the change
 * through and the last one refuses it. The last sequence number is shared by the whole process,
 * while the filter objects belong to one chain and are borrowed by its copies.
 */
#include "kxmulticlipboardchangefilter.h"

#include "comref.h"
#include "ddrstreamtool.h"
#include "itemclassification.h"
#include "kfabroclock.h"
#include "kfabrolog.h"
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"
#include "kxshopsettings.h"
#include "morvupagecopy.h"
#include "resumepagecopy.h"
#include "vmodatastream.h"

#include <ksettings.h>

#include <objidl.h>
#include <ole2.h>
#include <windows.h>

#include <QDebug>
#include <QtEndian>

#include <atomic>
#include <cstdlib>

namespace clpbrd {

namespace {

const qint64 kMaxCells = 8000;
const qint64 kProtectMilliseconds = 3000;
const quint16 kCellRangeTag = 0xD000;
const int kCellRangePayload = 16;

// One number for all chains of the process, atomic because it may be set and compared on different
// threads.
std::atomic<quint32> s_lastSequenceNumber{0};

// The clipboard's data object; the holder is empty when the clipboard cannot
// be opened.
ComRef<IDataObject> clipboardObject()
{
    IDataObject *object = nullptr;
    if (FAILED(OleGetClipboard(&object)))
        object = nullptr;
    return ComRef<IDataObject>(object);
}

bool offers(IDataObject *dataObject, quint16 format)
{
    // Zero is no clipboard format, so a name that yielded no id counts as not offered.
    if (!format)
        return false;
    FORMATETC request = contentFormat(format);
    return dataObject->QueryGetData(&request) == S_OK;
}

// Walks the names of the clipboard's formats until `visit` answers false.
// False when the formats cannot be enumerated.
template <typename Visit> bool walkFormatNames(IDataObject *dataObject, Visit visit)
{
    return forEachFormat(dataObject, [&visit](quint16 format) { return visit(clipboardFormatName(format)); });
}

void logClipboardOpenFailure()
{
    qDebug() << "isOverLimit OleGetClipboard fail.";
}

} // namespace

// ---- The filters ----

bool KxClipboardPrivacyFilter::check()
{
    const ComRef<IDataObject> clipboard = clipboardObject();
    if (!clipboard.get())
        return true;
    const auto refuse = [](const char *marker) {
        KFabroLog::instance()->log(
            QStringLiteral("KxClipboardPrivacyFilter: the copy is marked %1").arg(QLatin1String(marker)),
            KFabroLog::Info);
        return false;
    };
    // For these two markers the presence of the format is enough; their data is not read.
    for (const char *marker : {"ExcludeClipboardContentFromMonitorProcessing", "Clipboard Viewer Ignore"}) {
        if (offers(clipboard.get(), clipboardFormatId(QLatin1String(marker))))
            return refuse(marker);
    }
    const quint16 history = clipboardFormatId(QStringLiteral("CanIncludeInClipboardHistory"));
    if (offers(clipboard.get(), history)) {
        const QByteArray value = readClipboardData(history, clipboard.get());
        // This marker speaks through its value, a little-endian 32-bit number: the bytes 00 00 00
        // 00 refuse the copy, 01 00 00 00 let it pass, and data shorter than four bytes refuses
        // nothing.
        if (value.size() >= 4 && qFromLittleEndian<quint32>(value.constData()) == 0)
            return refuse("CanIncludeInClipboardHistory 0");
    }
    return true;
}

bool KxClipBoardEntryFilter::check()
{
    // The first check passes and sets the mark; later ones are refused for as long as it stays
    // set. A second isFilter on the same chain therefore fails here unless the mark is cleared in
    // between.
    if (m_entered)
        return false;
    m_entered = true;
    return true;
}

bool KxClipboardEmptyFilter::check()
{
    // Windows also answers 0 when the count fails, so that case is refused like an empty
    // clipboard.
    return CountClipboardFormats() != 0;
}

bool KxClipboardSelfPastFilter::check()
{
    const ComRef<IDataObject> clipboard = clipboardObject();
    return !clipboard.get() || !offers(clipboard.get(), static_cast<quint16>(cfIgnoreThisChange));
}

bool KxClipboardLimitFilter::check()
{
    return !isOverLimit();
}

bool KxClipBoardSnFilter::check()
{
    // Only compares: the stored number changes through setLastSequenceNumber alone, so passing
    // this filter does not mark the change as handled. Windows answers 0 without access to the
    // clipboard, which equals the initial value and is refused.
    return GetClipboardSequenceNumber() != s_lastSequenceNumber.load();
}

void KxClipBoardSnFilter::setLastSequenceNumber(quint32 number)
{
    s_lastSequenceNumber = number;
}

quint32 KxClipBoardSnFilter::lastSequenceNumber()
{
    return s_lastSequenceNumber;
}

bool KxClipboardWebOfficeFilter::check()
{
    const ComRef<IDataObject> clipboard = clipboardObject();
    if (!clipboard.get()) {
        logClipboardOpenFailure();
        return true;
    }
    bool webOffice = false;
    walkFormatNames(clipboard.get(), [&](const QString &name) {
        // Every name overwrites the flag, so the walk has to stop at the match; a later name would
        // clear it again.
        webOffice = name == QLatin1String("Chromium Web Custom MIME Data Format");
        return !webOffice;
    });
    return !webOffice;
}

bool KxClipboardProtectFilter::check()
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QStringLiteral("konlinetaskpane"));
    const qint64 protectedAt = settings.value(QStringLiteral("copyProtectTime"), 0).toLongLong();
    settings.endGroup();
    const qint64 interval = fabro::currentMSecsSinceEpoch() - protectedAt;
    KFabroLog::instance()->log(QStringLiteral("KxClipboardProtectFilter:interval %1").arg(interval),
                               KFabroLog::Info);
    // Refuses copies within 3000 ms of the stored time on either side: an interval of 3000 or
    // -3000 is refused, 3001 passes. An unset time reads as 0, which puts the interval far beyond
    // the limit.
    return qAbs(interval) > kProtectMilliseconds;
}

bool KxClipboardMorvuFilter::check()
{
    const ComRef<IDataObject> clipboard = clipboardObject();
    if (!clipboard.get()) {
        logClipboardOpenFailure();
        return false;
    }
    // At the lowest level only the page copies pass; the formats must still be
    // readable at every level.
    IEnumFORMATETC *probe = nullptr;
    if (FAILED(clipboard.get()->EnumFormatEtc(DATADIR_GET, &probe)) || !probe)
        return false;
    probe->Release();
    // Any level but 0 passes here without a look at the names; at level 0 either the resume record
    // key or the magic format is needed.
    if (pickLevel() != 0 || hasResumeRecordKey())
        return true;
    bool marked = false;
    walkFormatNames(clipboard.get(), [&](const QString &name) {
        if (name.isEmpty())
            return false;
        marked = name == morvuMagicFormatName();
        return !marked;
    });
    return marked;
}

// ---- The chain ----

KxMultiClipboardChangeFilter::KxMultiClipboardChangeFilter() : m_owner(true)
{
    // The order matters: the privacy markers are checked before anything else, and the entry mark
    // is set only for a change that they let through.
    m_filters << new KxClipboardPrivacyFilter << new KxClipBoardEntryFilter << new KxClipboardEmptyFilter
              << new KxClipboardSelfPastFilter << new KxClipboardLimitFilter << new KxClipBoardSnFilter
              << new KxClipboardWebOfficeFilter << new KxClipboardProtectFilter << new KxClipboardMorvuFilter;
}

// A copy stands for one pass over the owner's filters: it prepares them when made and resets them
// when destroyed. It shares the filter objects by pointer, so it must not outlive the owner, which
// deletes them.
KxMultiClipboardChangeFilter::KxMultiClipboardChangeFilter(const KxMultiClipboardChangeFilter &owner)
    : m_filters(owner.m_filters), m_owner(false)
{
    for (IMultiClipFilter *filter : m_filters)
        filter->prepare();
}

KxMultiClipboardChangeFilter::~KxMultiClipboardChangeFilter()
{
    if (!m_owner) {
        for (IMultiClipFilter *filter : m_filters)
            filter->reset();
        return;
    }
    while (!m_filters.isEmpty())
        delete m_filters.takeLast();
}

// True means that every filter let the change pass; the log names the one that refused.
bool KxMultiClipboardChangeFilter::isFilter()
{
    const QList<IMultiClipFilter *> filters = m_filters;
    for (IMultiClipFilter *filter : filters) {
        if (filter->check())
            continue;
        KFabroLog::instance()->log(QStringLiteral("KxMultiClipboardChangeFilter::isFilter fasle by %1").arg(filter->name()),
                                   KFabroLog::Error);
        return false;
    }
    return true;
}

// Reads the size of a copied cell range from the data descriptor without touching the cells.
// Whatever does not have the expected form, from a missing stream to a short record, counts as not
// over the limit.
bool isOverLimit()
{
    const ComRef<IDataObject> clipboard = clipboardObject();
    if (!clipboard.get()) {
        logClipboardOpenFailure();
        return false;
    }
    const QByteArray bytes = readClipboardData(static_cast<quint16>(cfVarnexDataDescriptor), clipboard.get());
    VmoDataStream *stream = VmoDataStream::fromBytes(bytes);
    if (!stream)
        return false;
    DDRStreamTool reader;
    reader.setStream(stream);
    // Gives up this function's own reference; records are still read below, so the reader has to
    // hold one itself.
    stream->Release();

    const DDRRecord *first = reader.readRecord();
    // The first record must name the cell range tag at offset 2; the size test keeps that read
    // inside the payload.
    if (!first || !first->payload || first->size < 4 || qFromLittleEndian<quint16>(first->payload + 2) != kCellRangeTag)
        return false;
    const DDRRecord *range = reader.readRecord();
    if (!range || !range->payload || range->tag != kCellRangeTag || range->size < kCellRangePayload)
        return false;
    // The bounds are widened to 64 bits before the arithmetic, so that even extreme rows cannot
    // overflow the product.
    const qint64 firstRow = qFromLittleEndian<qint32>(range->payload + 4);
    const qint64 lastRow = qFromLittleEndian<qint32>(range->payload + 8);
    const qint64 firstColumn = qFromLittleEndian<quint16>(range->payload + 12);
    const qint64 lastColumn = qFromLittleEndian<quint16>(range->payload + 14);
    // Both ends are inclusive: rows 0 to 99 and columns 0 to 79 give 100 * 80 = 8000 cells, which
    // is still allowed; one more row gives 8080 and is over.
    const qint64 cells = (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
    return cells > kMaxCells;
}

} // namespace clpbrd
