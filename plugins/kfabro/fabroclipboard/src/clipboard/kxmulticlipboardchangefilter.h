// The change filters: before a clipboard change is captured, a chain of filters
// looks at the clipboard as it is now, and the first that rejects the change
// ends the chain (its name goes to the component log) and the capture.
//
// In chain order:
//   KxClipboardPrivacyFilter    the copying program asked that the content stay
//                               out of clipboard histories
//   KxClipBoardEntryFilter      a second pass through the same run
//   KxClipboardEmptyFilter      an empty clipboard
//   KxClipboardSelfPastFilter   the module's own paste ("IgnoreThisChange")
//   KxClipboardLimitFilter      a spreadsheet copy of more than 8000 cells
//   KxClipBoardSnFilter         the sequence number already captured
//   KxClipboardWebOfficeFilter  a copy of a web office page
//   KxClipboardProtectFilter    within 3000 ms of the task pane's protected copy
//   KxClipboardMorvuFilter      at "picklevel" 0: not a document-library page copy
//                               ("MorvuMagic") nor a pending resume-page record
//
// A filter that cannot open the clipboard lets the change pass, except the
// document-library filter, which rejects it.
//
// Thread-safety: the chain runs on the clipboard worker, one run at a time; the
// filters hold no state but the entry filter's mark, and the last sequence
// number is an atomic of the process.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace clpbrd {

class IMultiClipFilter
{
public:
    virtual ~IMultiClipFilter() = default;
    // A run of the chain begins.
    virtual void prepare() = 0;
    // A run of the chain has ended.
    virtual void reset() = 0;
    // True lets the change pass.
    virtual bool check() = 0;
    // The class name, for the log.
    virtual QString name() const = 0;
};

class KxMultiFilterBase : public IMultiClipFilter
{
public:
    void prepare() override {}
    void reset() override {}
};

// Rejects a change whose clipboard carries "ExcludeClipboardContentFromMonitorProcessing"
// or "Clipboard Viewer Ignore", or "CanIncludeInClipboardHistory" holding the
// 32-bit value 0: password managers mark secrets so, and at "picklevel" 2 the
// history takes every process's copies and goes to the cloud. The log names
// the marker, never the content.
class KxClipboardPrivacyFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardPrivacyFilter"); }
};

// Passes once per run.
class KxClipBoardEntryFilter : public KxMultiFilterBase
{
public:
    void reset() override { m_entered = false; }
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipBoardEntryFilter"); }

private:
    bool m_entered = false;
};

class KxClipboardEmptyFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardEmptyFilter"); }
};

class KxClipboardSelfPastFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardSelfPastFilter"); }
};

class KxClipboardLimitFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardLimitFilter"); }
};

class KxClipBoardSnFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipBoardSnFilter"); }

    // The clipboard sequence number the last capture read before it read the
    // clipboard (a later copy has a later one); 0 at load.
    static void setLastSequenceNumber(quint32 number);
    static quint32 lastSequenceNumber();
};

class KxClipboardWebOfficeFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardWebOfficeFilter"); }
};

class KxClipboardProtectFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardProtectFilter"); }
};

class KxClipboardMorvuFilter : public KxMultiFilterBase
{
public:
    bool check() override;
    QString name() const override { return QStringLiteral("KxClipboardMorvuFilter"); }
};

// The chain. The history manager owns one, with the filters, for its life; a
// run makes a second one over the same filters (the copy constructor), which
// calls prepare on each when made and reset on each when it goes.
class KxMultiClipboardChangeFilter
{
public:
    // The owning chain, with every filter in chain order.
    KxMultiClipboardChangeFilter();
    // A run over the same filters: prepare on each.
    KxMultiClipboardChangeFilter(const KxMultiClipboardChangeFilter &owner);
    KxMultiClipboardChangeFilter &operator=(const KxMultiClipboardChangeFilter &) = delete;
    // The owning chain deletes its filters from the last to the first; a run's
    // chain calls reset on each.
    ~KxMultiClipboardChangeFilter();

    // True when every filter lets the change pass; the first rejection is
    // logged with the filter's name and ends the walk.
    bool isFilter();

    QList<IMultiClipFilter *> filters() const { return m_filters; }

private:
    QList<IMultiClipFilter *> m_filters;
    bool m_owner;
};

// The limit filter's test: the cell range of "Varnex Data Descriptor" holds
// more than 8000 cells. Counted in 64 bits, so that a whole-sheet range cannot
// wrap round to a small number.
bool isOverLimit();

} // namespace clpbrd
