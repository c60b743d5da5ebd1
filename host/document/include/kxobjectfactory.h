// The core application's object factory and file-list service, and the word
// processor's text ranges and selection.
//
// IKObjectFactory::CreateObject makes an object of a kind
// (kxdocumentcodes.h): kind 9 with IID_IKRangeFactory is the maker of ranges
// of a text document from character positions; kind 234 with
// IID_IKFileListService is the recent-file list (the same object that
// IKApplication::getFileListService gives). Other kinds fail with
// E_NOTIMPL, another interface with E_NOINTERFACE.
//
// Character positions count from 0 over the document's text: its paragraphs
// joined by "\r". A range is a live view on the document: its text is read
// when asked.
//
// The word processor's selection (zolqapi::Selection, reached from a view's
// VmoSelection by QueryInterface while the active document is a text
// document) answers its start and end and its information items
// (KxTextSelection::information, by item number: 3 the page, 7 and 8 the
// horizontal and vertical position in points, ...).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <vmoshapes.h>

#include <QDateTime>
#include <QString>
#include <QVector>

namespace zolqapi {

// The font of a text (KxTextSelection's font names): the name of its Latin
// text and that of its East Asian text.
class Font : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NameFarEast(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NameFarEast(BSTR name) = 0;
};

class Range : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Start(long *start) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_End(long *end) = 0;
    // Moves the end (not before the start, not past the text).
    virtual HRESULT STDMETHODCALLTYPE put_End(long end) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR *text) = 0;
};

class Selection : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Start(long *start) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_End(long *end) = 0;
    // The selected text as a range; moving its end moves the selection's.
    virtual HRESULT STDMETHODCALLTYPE get_Range(Range **range) = 0;
    // An information item; VT_EMPTY (and S_FALSE) for an item the selection
    // does not know.
    virtual HRESULT STDMETHODCALLTYPE get_Information(long item, VARIANT *value) = 0;
    // Move one end (0 <= start, end <= the text's length; the other end
    // follows when they would cross).
    virtual HRESULT STDMETHODCALLTYPE put_Start(long start) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_End(long end) = 0;
    // Replaces the selected text (a change of the document, in the open undo
    // step); the selection then covers the new text.
    virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR text) = 0;
    // The selection's font; writes are changes of the document.
    virtual HRESULT STDMETHODCALLTYPE get_Font(Font **font) = 0;
};

} // namespace zolqapi

// Makes ranges of a text document (factory kind 9).
class IKRangeFactory : public IUnknown
{
public:
    // The range of `document` (an IKDocument of a text document) from `start`
    // to `end`; E_INVALIDARG for another document or positions outside
    // 0 <= start <= end <= the text's length. `application` and `context` are
    // the caller's and not used here; `reserved` is 0.
    virtual HRESULT STDMETHODCALLTYPE GetDocumentRange(IUnknown *document, IUnknown *application, IUnknown *context,
                                                       long start, long end, zolqapi::Range **range,
                                                       long reserved) = 0;
};

class IKObjectFactory : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE CreateObject(long kind, REFIID riid, void **object) = 0;
};

// One file of the host's recent-file list.
struct KxRecentFileRecord
{
    QString application; // the application that opened it ("zolq", "qir", "vyp")
    QString name;        // its file name
    QDateTime time;      // when it was last opened
};

// The file lists of the application (kind 234: the recent files). Not
// reference counted: it belongs to the core application.
class IKFileListService : public IUnknown
{
public:
    // Reads the list of `kind` anew; E_NOTIMPL for another kind.
    virtual HRESULT STDMETHODCALLTYPE prepareList(long kind) = 0;
    // The prepared list of `kind`, newest first, at most `maxCount` records
    // (`flags` 0); E_FAIL before prepareList. The records stay valid until the
    // next prepareList.
    virtual HRESULT STDMETHODCALLTYPE getList(long kind, long maxCount, long flags,
                                              QVector<const KxRecentFileRecord *> *records) = 0;
};

KHOST_API extern const IID IID_IKObjectFactory;
KHOST_API extern const IID IID_IKRangeFactory;    // {558815A0-762F-4321-B7E6-ECBBD3AD2AD1}
KHOST_API extern const IID IID_IKFileListService;
KHOST_API extern const IID IID_ZolqSelection;     // {00020975-0000-4B30-A977-D214852036FE}
KHOST_API extern const IID IID_ZolqRange;
KHOST_API extern const IID IID_ZolqFont;
