/*
 * Answers the feature panes' calls by writing into the context's reply, with the payload under
 * "result". Slots that take arguments read them through readArgs first and stop with the error
 * envelope when the map is empty. The work itself is done by the selection functions, the core
 * library, the feature utility or the page's script object. A forwarded information call is the
 * exception to the reply path: the script object's method answers, so the default publishing is
 * switched off.
 */
#include "kxfabrofeaturehandler.h"

#include "kxfabrocore.h"
#include "kxfabrofeatureparam.h"
#include "kxfabrotpfeatureutil.h"

#include <kfabrocommonhelper.h>

#include <kevent.h>
#include <kxapplication.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjscontext.h>

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

namespace {

// The event the script object's tree hears before a feature pane opens.
constexpr int kBeforeOpenFeatureEvent = 0x8001;

// Inserts one key and leaves the rest of the reply as it is. An empty map still produces "result":
// {}, so the page can tell an empty answer from an error envelope.
void setResult(KxWebViewJSContext &context, const QVariantMap &result)
{
    context.reply().insert(QStringLiteral("result"), QJsonObject::fromVariantMap(result));
}

// The arguments, or the error envelope when there are none.
bool readArgs(const KxWebViewJSContext &context, QVariantMap &args)
{
    // Emptiness is the sole test, so a call with {} is refused just like a call without arguments.
    args = KxWebViewJSApiHandler::parseContextArgs(context, true);
    return !args.isEmpty();
}

// Callers return right after this, leaving the default publishing on so that the envelope is what
// the page receives.
void setEmptyError(KxWebViewJSContext &context)
{
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("error"));
    context.reply().insert(QStringLiteral("errormsg"), QStringLiteral("input json empty"));
}

} // namespace

// The script object is also kept as a plain QObject, which is enough for moduleItemsChange to call
// it by name.
KxFabroFeatureHandler::KxFabroFeatureHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject), m_jsApi(jsObject)
{}

void KxFabroFeatureHandler::getKLMInfo(KxWebViewJSContext &context)
{
    // An unset property is an invalid variant, which toMap() turns into an empty map.
    setResult(context, property("klmInfo").toMap());
}

void KxFabroFeatureHandler::getFabroShapeSupportInfo(KxWebViewJSContext &context)
{
    // "fabrofeatures" is a string holding JSON text, not a nested array, so the page has to parse
    // it once more. "type" is an empty string for feature types without a resource name.
    const KxFabroFeatureParam param = getSelectionShapeSupportInfo(KxApplication::currentMainWindow());
    setResult(context, QVariantMap{{QStringLiteral("type"), featureTypeToResType(param.type)},
                                   {QStringLiteral("shapeId"), param.shapeId},
                                   {QStringLiteral("diagramId"), param.diagramId},
                                   {QStringLiteral("shapeCount"), param.shapeCount},
                                   {QStringLiteral("fabrofeatures"), collectFabroFeatures(param.type)}});
}

void KxFabroFeatureHandler::getFabroFeatureInfoMap(KxWebViewJSContext &context)
{
    QVariantMap args;
    if (!readArgs(context, args)) {
        setEmptyError(context);
        return;
    }
    // Left is the "type" a page sends, right the script object's method that answers it. The match
    // is case-sensitive: "CreativeCrop" finds no row and goes to the core library.
    static const std::pair<const char *, const char *> kForwarded[] = {
        {"creativecrop", "getCreativeCropInfo"},
        {"partialzoom", "getCurrentMagnifyingInfo"},
        {"placingpicture", "getCurrentCollageInfo"},
        {"picturemask", "retriveResourceInfo"},
    };
    const QString type = args.value(QStringLiteral("type")).toString();
    for (const auto &forward : kForwarded) {
        if (type != QLatin1String(forward.first))
            continue;
        const QString method = QLatin1String(forward.second);
        KxWebViewAsynJSObject *script = jsObject();
        // The reply is assigned after this call in both outcomes, so whatever the method wrote
        // into it is replaced.
        if (!script || !script->handleMethod(method, context, true)) {
            // As the bridge answers a name it does not know: the page hears an answer.
            context.reply() =
                QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                            {QStringLiteral("errormsg"), QStringLiteral("method not found: ") + method}};
            return;
        }
        // The forwarded method answers the page itself.
        context.reply() = QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}};
        // Must follow a successful handleMethod. Left on, the "ok" envelope would be published in
        // addition to the method's own answer; switched off on failure, the page would get no
        // answer.
        context.setDefaultPublishResult(false);
        return;
    }
    // Without a core instance the page gets an empty result map, not an error.
    fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
    setResult(context, core ? core->getFeatureInfoMap(args) : QVariantMap());
}

void KxFabroFeatureHandler::canOpenFabroFeature(KxWebViewJSContext &context)
{
    QVariantMap args;
    if (!readArgs(context, args)) {
        setEmptyError(context);
        return;
    }
    const QString pluginName = args.value(QStringLiteral("pluginName")).toString();
    KxFabroTpFeatureUtil *util = KxFabroTpFeatureUtil::instance();
    setResult(context,
              QVariantMap{{QStringLiteral("canOpen"), util->canOpenFabroFeature(this, pluginName, true)},
                          {QStringLiteral("canFeatureAssociate"), util->canFeatureAssociate(pluginName)}});
}

void KxFabroFeatureHandler::openFabroFeature(KxWebViewJSContext &context)
{
    QVariantMap args;
    if (!readArgs(context, args)) {
        setEmptyError(context);
        return;
    }
    // A missing "klmInfo" gives an empty map, so the request then holds just the mode flag. The
    // test is for the key, not its value: an explicit false from the page is kept.
    QVariantMap request = args.value(QStringLiteral("klmInfo")).toMap();
    if (!request.contains(QStringLiteral("setQhTpFeatureModeOn")))
        request.insert(QStringLiteral("setQhTpFeatureModeOn"), true);
    // Opening a pane may run code that deletes this handler. The guard has to be tested before
    // parent() is read, because that is already a member access on the object.
    QPointer<KxFabroFeatureHandler> self(this);
    KxFabroTpFeatureUtil::instance()->openFabroFeature(this, request, true);
    if (!self || !parent())
        return;
    KEvent event(kBeforeOpenFeatureEvent);
    sendPropagatedEvent(parent(), &event, false);
}

void KxFabroFeatureHandler::reportResourceUse(KxWebViewJSContext &context)
{
    QVariantMap args;
    if (!readArgs(context, args)) {
        setEmptyError(context);
        return;
    }
    // This is a copy, so adding "klm" below does not touch the page's arguments.
    QVariantMap klm = args.value(QStringLiteral("klmInfo")).toMap();
    auto f = [&klm](const char *field) {
        return KxFabroTpFeatureUtil::formatKlmInfo(klm, QLatin1String(field));
    };
    // Side by side: a piece filled in one at a time would take a page's "%1" for a place to fill.
    const QString module = f("module_name") + f("second_module_name") + f("module_position");
    const QString element = f("element_name") + f("element_type") + f("element_position");
    const QString text = f("func") + f("page_name") + module + element;
    // Inserted after the pieces are read, and it overwrites a "klm" the page may have sent. The
    // loop below then reports it together with the page's own fields; values are turned into
    // strings, so 3 becomes "3" and a nested map becomes an empty string.
    klm.insert(QStringLiteral("klm"), text);
    QHash<QString, QString> fields;
    for (auto it = klm.cbegin(); it != klm.cend(); ++it)
        fields.insert(it.key(), it.value().toString());
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("fabro_infeature_use"), fields, 0, 0,
                                                   KDcProbability_1);
}

void KxFabroFeatureHandler::moduleItemsChange(KxWebViewJSContext &context)
{
    QVariantMap args;
    if (!readArgs(context, args)) {
        setEmptyError(context);
        return;
    }
    const QString text = args.value(QStringLiteral("openModules")).toString();
    // Splitting an empty text would give a list with one empty name, so no open modules is handled
    // apart. "a,,b" gives "a", "" and "b", while "" gives an empty list.
    const QStringList modules = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    // The script object's host bases may declare it; none of ours does.
    if (m_jsApi && jsObject())
        QMetaObject::invokeMethod(m_jsApi, "moduleItmesChanged", Q_ARG(QStringList, modules));
}
