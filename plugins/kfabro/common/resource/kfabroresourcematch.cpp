// KFabroResourceUtils: what recommended pictures are matched against, and the
// document facts the task pane reads.
#include "kfabroresourceutils.h"

#include "kencryptedparams.h"
#include "kfabrocommonhelper.h"
#include "kpiccontentutil.h"
#include "kxapphelpers.h"
#include "kxdominantcolors.h"
#include "kxonlinetaskpanehelper.h"
#include "kxpicturepowermixer.h"
#include "kxshapeaccess.h"

#include <kxdocumentfaces.h>
#include <vmoshapes.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr char kTag[] = "KFabroResourceUtils";
constexpr int kRenderSize = 200;
constexpr int kColorSamples = 100;
constexpr float kColorThreshold = 0.01f;

QJsonArray itemObjects(const QList<QString> &items)
{
    QJsonArray array;
    for (const QString &text : items)
        array.append(QJsonDocument::fromJson(text.toUtf8()).object());
    return array;
}

QString textFeatures(const QJsonArray &docNames, const QJsonArray &title, const QJsonArray &content)
{
    const QJsonObject features{{QStringLiteral("docNames"), docNames},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("content"), content}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{features}).toJson(QJsonDocument::Compact));
}

QJsonObject cursorItem(const char *id, const QString &text)
{
    return QJsonObject{{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("name"), text}};
}

// The text-feature JSON of the running application's collector, with how
// many items it holds; empty for another application or a failed collection.
QString collectTextFeatures(const QString &appName, int &items)
{
    items = 0;
    const QString app = appName.toLower();
    if (app == QLatin1String("zolq")) {
        ZolqContentRecord record;
        if (KZolqPicContentUtil::instance()->collectContent(record) != S_OK)
            return QString();
        items = record.documentItems.size() + record.headingItems.size() + 3;
        return KFabroResourceUtils::zolqContentToJson(record);
    }
    if (app == QLatin1String("vyp")) {
        VypContentRecord record;
        if (KVypPicContentUtil::instance()->collectContent(record) != S_OK)
            return QString();
        items = record.documentItems.size() + record.textBoxItems.size() + 1;
        return KFabroResourceUtils::vypContentToJson(record);
    }
    if (app == QLatin1String("qir")) {
        QirContentRecord record;
        if (KQirPicContentUtil::instance()->collectContent(record) != S_OK)
            return QString();
        items = record.documentItems.size() + record.sheetTitleItems.size() + record.textBoxItems.size();
        return KFabroResourceUtils::qirContentToJson(record);
    }
    return QString();
}

} // namespace

QString KFabroResourceUtils::zolqContentToJson(const ZolqContentRecord &record)
{
    const QJsonArray content{cursorItem("ZOLQ_CURSOR_BEFORE", record.textBefore),
                             cursorItem("ZOLQ_CURSOR_AFTER", record.textAfter),
                             cursorItem("ZOLQ_CURSOR_SELECT", record.selectionText)};
    return textFeatures(itemObjects(record.documentItems), itemObjects(record.headingItems), content);
}

QString KFabroResourceUtils::vypContentToJson(const VypContentRecord &record)
{
    return textFeatures(itemObjects(record.documentItems), itemObjects({record.docNameItem}),
                        itemObjects(record.textBoxItems));
}

QString KFabroResourceUtils::qirContentToJson(const QirContentRecord &record)
{
    return textFeatures(itemObjects(record.documentItems), itemObjects(record.sheetTitleItems),
                        itemObjects(record.textBoxItems));
}

bool KFabroResourceUtils::isDocumentAvailable(IUnknown *document)
{
    KxHeld<IKDocumentView> source;
    KxHeld<IUnknown> view;
    if (!document || FAILED(document->QueryInterface(IID_IKDocumentView, source.outVoid())) || !source ||
        FAILED(source->get_View(view.out())) || !view)
        return false;
    if (!isZolqApp())
        return true;
    KxHeld<zolqapi::ViewStateSource> stateSource;
    KxHeld<zolqapi::ViewState> state;
    long value = 0;
    return SUCCEEDED(view->QueryInterface(IID_ZolqViewStateSource, stateSource.outVoid())) && stateSource &&
           SUCCEEDED(stateSource->get_State(state.out())) && state &&
           SUCCEEDED(state->get_Value(khost::codes::ViewStateReady, &value)) && value != 0;
}

QString KFabroResourceUtils::createUniqueTempDir()
{
    return createUniqueTempFolder();
}

QVariantMap KFabroResourceUtils::getMatchParams(IKDocument *document, const QString &appName)
{
    QVariantMap params;
    if (!document || !isDocumentAvailable(document))
        return params;

    // Only the presentation's mixer renders a page; elsewhere nothing is filled.
    QImage page;
    if (SUCCEEDED(mixerRenderAtSize(document, QSize(kRenderSize, kRenderSize), &page)) && !page.isNull())
        params.insert(QStringLiteral("colors"), dominantColors(page, kColorSamples, kColorThreshold));

    int items = 0;
    const QString features = collectTextFeatures(appName, items);
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(features.toUtf8(), &error);
    if (!features.isEmpty() && error.error == QJsonParseError::NoError && parsed.isArray()) {
        const QJsonObject words{{QStringLiteral("text_features"), parsed.array()}};
        QVariantMap encrypted;
        rsaAesEncryptPayload(QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact)),
                             encrypted);
        if (!encrypted.isEmpty())
            params.insert(
                QStringLiteral("words"),
                QString::fromUtf8(QJsonDocument::fromVariant(encrypted).toJson(QJsonDocument::Compact)));
    }
    // Counts only: the texts are the user's document.
    debugLog(QLatin1String(kTag), QStringLiteral("match params: %1 text items, words %2, colors %3")
                                      .arg(items)
                                      .arg(params.contains(QStringLiteral("words")))
                                      .arg(params.contains(QStringLiteral("colors"))));
    return params;
}
