/*
 * Opens, activates and closes documents that carry named values, with one active document per core
 * application. Without an application instance the control functions do nothing, and openDocument
 * returns null.
 */
#include "khostservices.h"

#include <kxdocument.h>

KxDocument::KxDocument(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

void KxDocument::setNamedValue(const QString &name, const QVariant &value, int type)
{
    // Names stay unique: a known name gets its new value and type in place and keeps its position.
    for (NamedValue &item : m_namedValues) {
        if (item.name == name) {
            item.value = value;
            item.type = type;
            return;
        }
    }
    m_namedValues.append({name, value, type});
}

KxDocument *KCoreApplication::activeDocument()
{
    return khost::detail::activeDocumentOf(this);
}

namespace khost {
namespace control {

KxDocument *openDocument(const QString &name)
{
    KCoreApplication *app = KCoreApplication::instance();
    if (!app)
        return nullptr;
    auto *document = new KxDocument(name, app);
    detail::setActiveDocument(app, document);
    return document;
}

void activateDocument(KxDocument *document)
{
    if (KCoreApplication *app = KCoreApplication::instance())
        detail::setActiveDocument(app, document);
}

void closeDocument(KxDocument *document)
{
    KCoreApplication *app = KCoreApplication::instance();
    if (!app || !document)
        return;
    // The active entry is cleared before the delete, so it does not point to a destroyed document.
    // No other document takes its place.
    if (detail::activeDocumentOf(app) == document)
        detail::setActiveDocument(app, nullptr);
    delete document;
}

} // namespace control
} // namespace khost
