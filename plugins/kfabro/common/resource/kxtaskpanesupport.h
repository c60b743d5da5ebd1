// What the online task-pane helpers of the three applications share: the
// "Insert Text" undo step, named values of a document, positions from
// variants, and the installing of their readers into the application
// helpers' tables.
// Thread-safety: the UI thread.
#pragma once

#include <kformattransguard.h>

#include <QString>

namespace oldapi {
class VmoDocumentProperties;
}

// One undo step for an insertion: inside the host's static transaction it
// only renames that transaction; otherwise it starts a step of its own, which
// commit() closes. A step not committed is rolled back when this goes.
class KxInsertTextStep
{
public:
    explicit KxInsertTextStep(const QString &name);
    void commit();

private:
    KFormatTransGuard m_guard;
    bool m_static = false;
};

// The value named `name` of a document's collection as text; "" when the
// collection has none of that name. Releases the collection.
QString namedValueText(oldapi::VmoDocumentProperties *collection, const QString &name);

namespace fabro {
// Installs the custom-value and selection-position readers of the three
// applications' task-pane helpers (getDocCustomProperty,
// activeDocCaretPosition). Any number of calls.
void registerOnlineTaskPaneReaders();
} // namespace fabro
