/*
 * Gives the online task-pane helpers an undo step, a lookup of named values and readers for each
 * application. Registration stores lambdas under an application name; when one is called, it gets
 * the document's core object, passes it to the helper's instance and releases it. The undo step
 * chooses between the host's transaction and its own when it is built, and commit() follows that
 * choice.
 */
#include "kxtaskpanesupport.h"

#include "kxapphelpers.h"
#include "kxqironlinetaskpanehelper.h"
#include "kxvyponlinetaskpanehelper.h"
#include "kxzolqonlinetaskpanehelper.h"

#include <kxapplication.h>
#include <kxdocumentfaces.h>
#include <vmodocproperties.h>

// The guard is built in both cases but started only when no static transaction is active.
KxInsertTextStep::KxInsertTextStep(const QString &name)
    : m_guard(KxApplication::coreApplication(), name, false)
{
    KFormatStaticTransGuard *staticStep = KFormatStaticTransGuard::instance();
    m_static = staticStep->isActive();
    if (m_static)
        staticStep->setStepName(name);
    else
        m_guard.start();
}

void KxInsertTextStep::commit()
{
    // A static transaction is left open here, for whoever started it to close.
    if (!m_static)
        m_guard.commit();
}

QString namedValueText(oldapi::VmoDocumentProperties *collection, const QString &name)
{
    const QString value = getNamedItemValue(collection, name, QString()).toString();
    // Released only after the value has been turned into text.
    if (collection)
        collection->Release();
    return value;
}

namespace fabro {

namespace {

// The reader tables name the model's document; the helpers take its object.
template <class Read> auto withCoreDocument(KxDocument *document, Read read)
{
    // The reference lives only as long as `read` runs, so a reader must not return anything that
    // depends on the object.
    IKDocument *object = coreDocumentOf(document);
    auto result = read(object);
    if (object)
        object->Release();
    return result;
}

template <class Helper> void registerCustomPropertyReader(const QString &appName)
{
    // The helper's instance is asked for at each read, not at registration.
    detail::setDocCustomPropertyReader(appName, [](KxDocument *document, const QString &name, QString &out) {
        return withCoreDocument(document, [&](IKDocument *object) {
            return Helper::instance()->getDocCustomPropertyValue(object, name, &out);
        });
    });
}

template <class Helper> void registerCaretPositionReader(const QString &appName)
{
    detail::setCaretPositionReader(appName, [](KxDocument *document) {
        return withCoreDocument(
            document, [](IKDocument *object) { return Helper::instance()->getSelectionPosition(object); });
    });
}

} // namespace

void registerOnlineTaskPaneReaders()
{
    registerCustomPropertyReader<KxZolqOnlineTaskPaneHelper>(QStringLiteral("zolq"));
    registerCustomPropertyReader<KxVypOnlineTaskPaneHelper>(QStringLiteral("vyp"));
    registerCustomPropertyReader<KxQirOnlineTaskPaneHelper>(QStringLiteral("qir"));
    registerCaretPositionReader<KxZolqOnlineTaskPaneHelper>(QStringLiteral("zolq"));
    registerCaretPositionReader<KxVypOnlineTaskPaneHelper>(QStringLiteral("vyp"));
    registerCaretPositionReader<KxQirOnlineTaskPaneHelper>(QStringLiteral("qir"));
}

} // namespace fabro
