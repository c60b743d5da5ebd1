/*
 * Holds a document's content in memory, with undo, and tracks which document is active for each
 * application. The undoable edits follow one path: save an inverse closure, change the data, emit
 * changed. Inverses are collected only while a step is open; the outermost commit packs them into
 * one undo step, and a rollback runs those after its mark, newest first. Slides, sheets and the
 * body each hold shapes, which shapeListOf finds by page for the document's kind.
 */
#include <kcoreapplication.h>
#include <khost/control/document.h>
#include <kxdocument.h>

#include <QCoreApplication>
#include <QHash>

#include <atomic>

namespace {

// The active document of each live core application; an application's entry
// goes with it.
QHash<const KCoreApplication *, QPointer<KxDocument>> &activeDocuments()
{
    static QHash<const KCoreApplication *, QPointer<KxDocument>> documents;
    return documents;
}

// The destroyed handler is connected once, when the application is first seen. It drops the entry
// so that a later application at the same address does not inherit it. Activating the same
// document again, or null, emits nothing.
void setActive(KCoreApplication *app, KxDocument *document)
{
    auto &documents = activeDocuments();
    if (!documents.contains(app))
        QObject::connect(app, &QObject::destroyed, [app] { activeDocuments().remove(app); });
    const bool changed = documents.value(app).data() != document;
    documents.insert(app, document);
    // Listeners may open or close documents: the signal goes last.
    if (changed && document)
        emit app->documentActivated(document->docId());
}

QList<KxRecentFileRecord> &recentFileList()
{
    static QList<KxRecentFileRecord> records;
    return records;
}

} // namespace

// Keys are row then column, while QRect wants x, so column, first. Cells at row 2, column 3 and
// row 5, column 1 give left 1, top 2, width 3, height 4. Cells with neither value nor formula are
// ignored, and a sheet of only such cells gives a null rectangle.
QRect KxWorksheet::usedRange() const
{
    QRect range;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (!it.value().value.isValid() && it.value().formula.isEmpty())
            continue;
        range = range.united(QRect(it.key().second, it.key().first, 1, 1));
    }
    return range;
}

// The kind is fixed here from the application name. Only a workbook starts with a page, its first
// sheet; ids run doc1, doc2 and so on across the process.
KxDocument::KxDocument(const QString &name, QObject *parent)
    : QObject(parent), m_name(name), m_fullName(name), m_kind(kindOfRunningApplication())
{
    static std::atomic<quint64> serial{0};
    m_docId = QStringLiteral("doc%1").arg(++serial);
    if (m_kind == Workbook)
        m_sheets.append({QStringLiteral("Sheet1"), {}, {}});
}

KxDocument::~KxDocument() = default;

KxDocument::Kind KxDocument::kindOfRunningApplication()
{
    const QString name = QCoreApplication::applicationName();
    if (name == QLatin1String("zolq"))
        return Text;
    if (name == QLatin1String("qir"))
        return Workbook;
    if (name == QLatin1String("vyp"))
        return Presentation;
    return Other;
}

// Replacing a value keeps its place in the list. Neither path is recorded for undo or emits
// changed.
void KxDocument::setNamedValue(const QString &name, const QVariant &value, int type)
{
    for (NamedValue &item : m_namedValues) {
        if (item.name == name) {
            item.value = value;
            item.type = type;
            return;
        }
    }
    m_namedValues.append({name, value, type});
}

void KxDocument::setParagraphs(const QList<KxParagraph> &paragraphs)
{
    const QList<KxParagraph> before = m_paragraphs;
    recordChange([this, before] { m_paragraphs = before; });
    m_paragraphs = paragraphs;
    emit changed();
}

// A selection is not an edit, so there is no inverse and no signal.
void KxDocument::setTextSelection(const KxTextSelection &selection)
{
    m_textSelection = selection;
}

void KxDocument::setWorksheets(const QList<KxWorksheet> &sheets)
{
    const QList<KxWorksheet> before = m_sheets;
    recordChange([this, before] { m_sheets = before; });
    m_sheets = sheets;
    emit changed();
}

// The sheet counts from 0, but row and column count from 1. A bad position returns false before
// anything is recorded.
bool KxDocument::setCell(int sheet, int row, int column, const KxCell &cell)
{
    if (sheet < 0 || sheet >= m_sheets.size() || row < 1 || column < 1)
        return false;
    const QList<KxWorksheet> before = m_sheets;
    recordChange([this, before] { m_sheets = before; });
    m_sheets[sheet].cells.insert({row, column}, cell);
    emit changed();
    return true;
}

// The first slide added becomes the active one, so the inverse must restore the active index with
// the list. The result is the new slide's index from 0.
int KxDocument::addSlide()
{
    const QList<KxSlide> before = m_slides;
    const int activeBefore = m_activeSlide;
    recordChange([this, before, activeBefore] {
        m_slides = before;
        m_activeSlide = activeBefore;
    });
    m_slides.append(KxSlide());
    if (m_activeSlide < 0)
        m_activeSlide = 0;
    emit changed();
    return m_slides.size() - 1;
}

// The returned list is a copy, but its pointers lead to the document's own shapes. Edits should go
// through changeShape to be undoable.
QList<KxShapePtr> KxDocument::shapes(int page) const
{
    const QList<KxShapePtr> *list = const_cast<KxDocument *>(this)->shapeListOf(page);
    return list ? *list : QList<KxShapePtr>();
}

int KxDocument::currentPage() const
{
    switch (m_kind) {
    case Presentation:
        return m_activeSlide;
    case Workbook:
        return m_activeSheet;
    default:
        return 0;
    }
}

// Kinds without slides or sheets have a single page, 0. The pointer leads into the container, so
// it must not be kept across changes to slides or sheets.
QList<KxShapePtr> *KxDocument::shapeListOf(int page)
{
    switch (m_kind) {
    case Presentation:
        return page >= 0 && page < m_slides.size() ? &m_slides[page].shapes : nullptr;
    case Workbook:
        return page >= 0 && page < m_sheets.size() ? &m_sheets[page].shapes : nullptr;
    default:
        return page == 0 ? &m_bodyShapes : nullptr;
    }
}

namespace {

// Ids already set are kept and push the counter past them. With nextId 5, a group without an id
// gets 5; a member with id 9 keeps it and moves the counter to 10, which the next member without
// an id receives.
void assignIds(const KxShapePtr &shape, int &nextId)
{
    if (shape->id <= 0)
        shape->id = nextId;
    nextId = qMax(nextId, shape->id + 1);
    for (const KxShapePtr &member : shape->members)
        assignIds(member, nextId);
}

// Searches depth first: a shape, then its members, then its next sibling.
KxShapePtr findShape(const QList<KxShapePtr> &shapes, int id)
{
    for (const KxShapePtr &shape : shapes) {
        if (shape->id == id)
            return shape;
        if (KxShapePtr member = findShape(shape->members, id))
            return member;
    }
    return KxShapePtr();
}

} // namespace

// An index outside the list appends instead of failing. Ids are assigned before the change is
// recorded, so undo removes the shape from the page but leaves its id.
bool KxDocument::insertShape(int page, const KxShapePtr &shape, int index)
{
    QList<KxShapePtr> *list = shape ? shapeListOf(page) : nullptr;
    if (!list)
        return false;
    assignIds(shape, m_nextShapeId);
    const QList<KxShapePtr> before = *list;
    // The list is found again on undo: the page may have moved in its container since.
    recordChange([this, page, before] {
        if (QList<KxShapePtr> *current = shapeListOf(page))
            *current = before;
    });
    if (index < 0 || index > list->size())
        list->append(shape);
    else
        list->insert(index, shape);
    emit changed();
    return true;
}

// Only shapes directly on a page are looked for; a group's member gives false. The page count
// matches the ranges in shapeListOf, so the list is not null here.
bool KxDocument::removeShape(const KxShapePtr &shape)
{
    const int pages = m_kind == Presentation ? m_slides.size() : m_kind == Workbook ? m_sheets.size() : 1;
    for (int page = 0; page < pages; ++page) {
        QList<KxShapePtr> *list = shapeListOf(page);
        if (!list->contains(shape))
            continue;
        const QList<KxShapePtr> before = *list;
        recordChange([this, page, before] {
            if (QList<KxShapePtr> *current = shapeListOf(page))
                *current = before;
        });
        list->removeOne(shape);
        emit changed();
        return true;
    }
    return false;
}

void KxDocument::changeShape(const KxShapePtr &shape, const std::function<void(KxShape &)> &change)
{
    if (!shape)
        return;
    const KxShape before = *shape;
    // The inverse assigns the saved copy into the same object, so pointers held elsewhere see the
    // restored state. Holding the shape also keeps it alive for the undo.
    recordChange([shape, before] { *shape = before; });
    change(*shape);
    emit changed();
}

KxShapePtr KxDocument::shapeById(int id) const
{
    if (KxShapePtr shape = findShape(m_bodyShapes, id))
        return shape;
    for (const KxSlide &slide : m_slides)
        if (KxShapePtr shape = findShape(slide.shapes, id))
            return shape;
    for (const KxWorksheet &sheet : m_sheets)
        if (KxShapePtr shape = findShape(sheet.shapes, id))
            return shape;
    return KxShapePtr();
}

// Each call needs one matching commitStep or rollbackStep, or undo stays blocked.
int KxDocument::beginStep()
{
    ++m_openLevels;
    return m_openChanges.size();
}

void KxDocument::recordChange(const std::function<void()> &inverse)
{
    // Outside a step, edits still happen but cannot be undone. While inverses run, nothing new may
    // be added to the list.
    if (m_openLevels > 0 && !m_undoing)
        m_openChanges.append(inverse);
}

// An inner commit leaves its changes in the shared list and its name unused; only the commit that
// brings the level to 0 makes a step. A step without changes adds no undo entry.
void KxDocument::commitStep(int mark, const QString &name)
{
    if (m_openLevels <= 0)
        return;
    Q_UNUSED(mark)
    if (--m_openLevels > 0)
        return;
    if (!m_openChanges.isEmpty())
        m_steps.append({name, m_openChanges});
    m_openChanges.clear();
}

void KxDocument::rollbackStep(int mark)
{
    if (m_openLevels <= 0)
        return;
    m_undoing = true;
    // With three recorded changes and mark 1, the third and then the second are reverted, and the
    // first stays for the outer level. Newest first matters because each inverse restores the
    // state just before its own change.
    while (m_openChanges.size() > mark)
        m_openChanges.takeLast()();
    m_undoing = false;
    --m_openLevels;
    emit changed();
}

QStringList KxDocument::undoStepNames() const
{
    QStringList names;
    for (const KxUndoStep &step : m_steps)
        names.append(step.name);
    return names;
}

// Refuses while a step is open, since the open changes build on the state it would revert. The
// step is removed for good; no redo is kept.
bool KxDocument::undo()
{
    if (m_steps.isEmpty() || m_openLevels > 0)
        return false;
    const KxUndoStep step = m_steps.takeLast();
    m_undoing = true;
    for (auto it = step.inverses.crbegin(); it != step.inverses.crend(); ++it)
        (*it)();
    m_undoing = false;
    emit changed();
    return true;
}

QStringList KxDocument::recentFiles()
{
    QStringList names;
    for (const KxRecentFileRecord &record : recentFileList())
        names.append(record.name);
    return names;
}

// Replaces the whole list; all new records share the running application's name and one time.
void KxDocument::setRecentFiles(const QStringList &files)
{
    QList<KxRecentFileRecord> records;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString &file : files)
        records.append({QCoreApplication::applicationName(), file, now});
    recentFileList() = records;
}

QList<KxRecentFileRecord> KxDocument::recentFileRecords()
{
    return recentFileList();
}

void KxDocument::setRecentFileRecords(const QList<KxRecentFileRecord> &records)
{
    recentFileList() = records;
}

// Marks stand only between paragraphs: "ab" and "c" give four characters.
QString KxDocument::text() const
{
    QStringList texts;
    for (const KxParagraph &paragraph : m_paragraphs)
        texts.append(paragraph.text);
    return texts.join(QLatin1Char('\r'));
}

KxDocument *KCoreApplication::activeDocument()
{
    return activeDocuments().value(this).data();
}

namespace khost {
namespace control {

// The application owns the document, which becomes active at once.
KxDocument *openDocument(const QString &name)
{
    KCoreApplication *app = KCoreApplication::instance();
    if (!app)
        return nullptr;
    auto *document = new KxDocument(name, app);
    setActive(app, document);
    return document;
}

void activateDocument(KxDocument *document)
{
    if (KCoreApplication *app = KCoreApplication::instance())
        setActive(app, document);
}

void closeDocument(KxDocument *document)
{
    KCoreApplication *app = KCoreApplication::instance();
    if (!app || !document)
        return;
    // Cleared before the delete; no other document is activated in its place.
    if (app->activeDocument() == document)
        setActive(app, nullptr);
    delete document;
}

} // namespace control
} // namespace khost
