#include "kxapphelpers.h"

#include <kappmgr.h>
#include <kappskin.h>
#include <kcoreapplication.h>
#include <kmainwindow.h>
#include <kpluginmanager.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <vmodocproperties.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>

namespace {

struct ReaderTable
{
    QMutex mutex;
    QHash<QString, fabro::detail::DocCustomPropertyReader> readers;
    QHash<QString, fabro::detail::CaretPositionReader> caretReaders;
};

ReaderTable &readerTable()
{
    static ReaderTable table;
    return table;
}

bool isApp(const char *name)
{
    return QCoreApplication::applicationName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The name the task-pane helpers are installed under; empty in any other application.
QString runningAppName()
{
    if (isZolqApp())
        return QStringLiteral("zolq");
    if (isVypApp())
        return QStringLiteral("vyp");
    if (isQirApp())
        return QStringLiteral("qir");
    return QString();
}

enum class NamedValueRead
{
    Value,
    Unreadable, // the next item of the name is tried
    Refused     // a date or an unknown type: the default, at once
};

NamedValueRead namedValueOf(const VARIANT &value, long type, QVariant &out)
{
    switch (type) {
    case 1:
        if (value.vt != VT_I4)
            return NamedValueRead::Unreadable;
        out = static_cast<int>(value.lVal);
        return NamedValueRead::Value;
    case 2:
        if (value.vt != VT_BOOL)
            return NamedValueRead::Unreadable;
        out = static_cast<int>(value.boolVal); // a COM true is -1
        return NamedValueRead::Value;
    case 4:
        if (value.vt != VT_BSTR)
            return NamedValueRead::Unreadable;
        out = QString::fromUtf16(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
        return NamedValueRead::Value;
    case 5:
        if (value.vt != VT_R8)
            return NamedValueRead::Unreadable;
        out = value.dblVal;
        return NamedValueRead::Value;
    default:
        return NamedValueRead::Refused;
    }
}

KApp *hostApp(const QString &appId)
{
    KAppMgr *manager = KAppMgr::getInstance();
    return manager ? manager->getApp(appId) : nullptr;
}

} // namespace

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool openWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!isWebAddress(url))
        return false;
    const QString encoded = url.toString(QUrl::FullyEncoded);
    if (KxApplication::isTavroPlatformAvailable() && KxApplication::OpenTavroBrowser(encoded) >= 0)
        return true;
    return krt::shell::openUrl(encoded);
}

bool isSinglePathComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar());
}

QString sanitizedPathComponent(const QString &name)
{
    static const QString removed = QStringLiteral("/\\:*<>|");
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || removed.contains(c))
            continue;
        clean.append(c);
    }
    bool dotsOnly = true;
    for (const QChar c : qAsConst(clean))
        dotsOnly = dotsOnly && c == QLatin1Char('.');
    return dotsOnly ? QString() : clean;
}

QByteArray variantToJson(const QVariant &value)
{
    return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
}

bool isZolqApp()
{
    return isApp("zolq");
}

bool isVypApp()
{
    return isApp("vyp");
}

bool isQirApp()
{
    return isApp("qir");
}

KxDocument *activeDocument()
{
    KCoreApplication *app = KCoreApplication::instance();
    return app ? app->activeDocument() : nullptr;
}

int getDocCustomProperty(KxDocument *document, const QString &name, QString &out)
{
    const QString appName = runningAppName();
    if (appName.isEmpty())
        return 1;
    fabro::detail::DocCustomPropertyReader reader;
    {
        ReaderTable &table = readerTable();
        QMutexLocker lock(&table.mutex);
        reader = table.readers.value(appName);
    }
    return reader ? reader(document, name, out) : 1;
}

KxCaretPosition activeDocCaretPosition(KxDocument *document)
{
    const QString appName = runningAppName();
    if (appName.isEmpty())
        return KxCaretPosition();
    fabro::detail::CaretPositionReader reader;
    {
        ReaderTable &table = readerTable();
        QMutexLocker lock(&table.mutex);
        reader = table.caretReaders.value(appName);
    }
    return reader ? reader(document) : KxCaretPosition();
}

KCommand *findMainWindowCommand(KMainWindow *window, const QString &id)
{
    KCommands *commands = window ? window->commands() : nullptr;
    return commands ? commands->command(id) : nullptr;
}

KCommand *resolveProxyCommand(KCommand *command)
{
    auto *proxy = qobject_cast<KProxyCommand *>(command);
    if (!proxy)
        return nullptr;
    if (!proxy->targetCommand()) {
        // A delayed load would only be scheduled: the caller needs the target now.
        proxy->setDelayLoadLib(false);
        proxy->loadTarget();
    }
    return proxy->targetCommand();
}

QColor getCommonPaletteColor(const QString &key, const QColor &defaultColor)
{
    return KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), key, defaultColor);
}

bool isDarkSkin()
{
    KAppSkin *skin = KApplication::skin();
    if (!skin)
        return false;
    return skin->getTheme()
               ->value(QStringLiteral("FabroBaseConfig"), QStringLiteral("is-dark-skin"))
               .toInt() != 0;
}

QVariant getNamedItemValue(oldapi::VmoDocumentProperties *collection, const QString &name,
                           const QVariant &defaultValue)
{
    long count = 0;
    if (!collection || FAILED(collection->get_Count(&count)) || count < 1)
        return defaultValue;
    for (long index = 1; index <= count; ++index) {
        oldapi::VmoDocumentProperty *item = nullptr;
        if (FAILED(collection->Item(index, &item)) || !item)
            continue;
        BSTR itemName = nullptr;
        const bool named = SUCCEEDED(item->get_Name(&itemName)) &&
                           QString::fromUtf16(itemName, static_cast<int>(SysStringLen(itemName))) == name;
        SysFreeString(itemName);
        if (!named) {
            item->Release();
            continue;
        }
        VARIANT value;
        VariantInit(&value);
        long type = 0;
        QVariant result;
        NamedValueRead read = NamedValueRead::Unreadable;
        if (SUCCEEDED(item->get_Value(&value)) && SUCCEEDED(item->get_Type(&type)))
            read = namedValueOf(value, type, result);
        VariantClear(&value);
        item->Release();
        if (read == NamedValueRead::Value)
            return result;
        if (read == NamedValueRead::Refused)
            return defaultValue;
    }
    return defaultValue;
}

HRESULT getSingleShape(oldapi::VmoSelection *selection, oldapi::VmoShape **shape)
{
    if (!selection || !shape)
        return E_INVALIDARG;
    *shape = nullptr;
    oldapi::VmoShapeRange *range = nullptr;
    if (FAILED(selection->get_ShapeRange(&range)) || !range)
        return E_FAIL;
    long count = 0;
    HRESULT result = E_FAIL;
    if (SUCCEEDED(range->get_Count(&count)) && count == 1 && SUCCEEDED(range->Item(1, shape)) && *shape)
        result = S_OK;
    range->Release();
    return result;
}

bool pluginDllExists(const QString &name)
{
    if (!isSinglePathComponent(name))
        return false;
    return QFileInfo::exists(krt::getPluginPath(name) + QLatin1Char('/') + name + QStringLiteral(".so"));
}

bool isPluginAvailable(const QString &name)
{
    KPluginManager *manager = KPluginManager::getInstance();
    if (manager && manager->isLoadFinished() && manager->getPlugin(name))
        return true;
    return pluginDllExists(name);
}

bool addonExists(const QString &name)
{
    if (!isSinglePathComponent(name))
        return false;
    return QFile::exists(krt::dirs::frameworks() + QStringLiteral("/addons/") + name);
}

bool appExists(const QString &appId)
{
    KApp *app = hostApp(appId);
    return app && app->isUsable();
}

QVariant getAppVariantAttr(const QString &appId, const QString &name)
{
    KApp *app = hostApp(appId);
    return app ? app->getAttribute(name) : QVariant();
}

QString getAppStringAttr(const QString &appId, const QString &name)
{
    KApp *app = hostApp(appId);
    return app ? app->getAttribute(name).toString() : QString();
}

void runApp(const KAppLaunchRequest &request, std::shared_ptr<IKAppRunCallback> owner)
{
    KAppMgr *manager = KAppMgr::getInstance();
    KAppRunner *runner = manager ? manager->getAppRunner() : nullptr;
    if (runner)
        runner->runApp(request, std::move(owner));
}

namespace fabro {
namespace detail {

void setDocCustomPropertyReader(const QString &appName, DocCustomPropertyReader reader)
{
    ReaderTable &table = readerTable();
    QMutexLocker lock(&table.mutex);
    if (reader)
        table.readers.insert(appName.toLower(), std::move(reader));
    else
        table.readers.remove(appName.toLower());
}

void setCaretPositionReader(const QString &appName, CaretPositionReader reader)
{
    ReaderTable &table = readerTable();
    QMutexLocker lock(&table.mutex);
    if (reader)
        table.caretReaders.insert(appName.toLower(), std::move(reader));
    else
        table.caretReaders.remove(appName.toLower());
}

} // namespace detail
} // namespace fabro
