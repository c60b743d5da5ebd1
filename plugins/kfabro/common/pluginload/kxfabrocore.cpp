/*
 * Gives the process a single object through which callers reach the features of a core library.
 * instance() makes that object, has the library loaded and its factory called, and keeps the core
 * instance for later calls. Both request methods turn a type text into a number, fetch the feature
 * through resourceFeature() and pass the request on only when their checks allow it. The two
 * file-level variables carry the life cycle: one holds the object, the other blocks a new one once
 * onTerm() has run.
 */
#include "kxfabrocore.h"
#include "kxfabrocore_p.h"

#include "kfabrocommonhelper.h"
#include "kmoduleownedobjects.h"
#include "kxrestypes.h"

#include <kdcinfo.h>
#include <kfabrocore.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

const char kCoreModuleName[] = "kfabrocore";
// Libraries of the suite are shared objects here.
const char kCoreLibraryFile[] = "kfabrocore.so";

// Cleared by the destructor as well as by onTerm(), so instance() does not hand out a deleted
// object. g_terminated is set in onTerm() alone and never goes back to false.
fabro::KxFabroCore *g_instance = nullptr;
bool g_terminated = false;

// The types whose handler does not write "resourcePath": their files are named
// by keys of their own, so a "resourcePath" in their request can only come
// from the page and must not reach the core library.
bool handlerWritesResourcePath(const QString &type)
{
    static const QStringList ownKeys{QStringLiteral("textbox"), QStringLiteral("wordart"),
                                     QStringLiteral("picturemask"), QStringLiteral("smarttemplate")};
    return !ownKeys.contains(type);
}

void reportLoadFailure(const QString &result, const QString &errorDescription)
{
    // Read before the helper is called, because later calls on this thread may replace the last
    // error.
    const QString errorCode = QString::number(GetLastError());
    KFabroCommonHelper::instance()->sendDataReport(QStringLiteral("fabrocore_load"),
                                                   {{QStringLiteral("type"), QStringLiteral("2")},
                                                    {QStringLiteral("result"), result},
                                                    {QStringLiteral("error_code"), errorCode},
                                                    {QStringLiteral("error_desc"), errorDescription}},
                                                   0, 0, KDcProbability_1);
}

} // namespace

namespace fabro {

KxFabroCore::KxFabroCore(QObject *parent) : QObject(parent), d(new KxFabroCorePrivate(this)) {}

KxFabroCore::~KxFabroCore()
{
    if (g_instance == this)
        g_instance = nullptr;
}

KxFabroCore *KxFabroCore::instance()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (g_terminated || !application)
        return nullptr;
    if (!g_instance) {
        // The pointer is set before the library loads, so a call of instance() from within the
        // load finds this object and does not make a second one. The result of loadCoreLibrary()
        // is not needed here: without a core instance, d->core stays null and the forwarding
        // methods test for that.
        g_instance = new KxFabroCore(application);
        fabro::deleteWithModule(g_instance);
        g_instance->loadCoreLibrary();
        connect(application, SIGNAL(aboutToQuit()), g_instance, SLOT(onTerm()));
    }
    return g_instance;
}

bool KxFabroCore::loadLibraryGuarded(const QString &path)
{
    d->library->setFileName(path);
    // No structured-exception guard here: a fault in the library's start-up ends
    // the process. The loader tells no system code of its own, so a failed load
    // reports the one Windows gives a library that is missing or does not load.
    SetLastError(ERROR_SUCCESS);
    d->library->load();
    if (!d->library->isLoaded() && GetLastError() == ERROR_SUCCESS)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return d->library->isLoaded();
}

bool KxFabroCore::loadCoreLibrary()
{
    // With the module already in the process only the file name is set and load() is not called;
    // the factory is looked up through the module handle in both cases.
    if (GetModuleHandleA(kCoreModuleName)) {
        d->library->setFileName(QLatin1String(kCoreLibraryFile));
    } else {
        const QString path = QDir(krt::getPluginPath(QLatin1String(kCoreModuleName))).filePath(QLatin1String(kCoreLibraryFile));
        if (!loadLibraryGuarded(path)) {
            reportLoadFailure(QStringLiteral("fail"), d->library->errorString() + path);
            return false;
        }
        // The loader may report success while no module of this name is found; "failagain" tells
        // this case from a plain load failure.
        if (!GetModuleHandleA(kCoreModuleName)) {
            reportLoadFailure(QStringLiteral("failagain"), d->library->errorString());
            return false;
        }
    }
    const FARPROC proc = GetProcAddress(GetModuleHandleA(kCoreLibraryFile), kFabroCoreFactoryName);
    // Through void*: the export's true type is CreateFabroCoreInstanceFunction.
    const auto factory = reinterpret_cast<CreateFabroCoreInstanceFunction>(reinterpret_cast<void *>(proc));
    if (!factory)
        return false;
    d->core = factory();
    return d->core != nullptr;
}

KFabroCoreFeature *KxFabroCore::resourceFeature(int resourceType)
{
    return d->core ? d->core->feature(resourceType) : nullptr;
}

QObject *KxFabroCore::userInfoBroadcaster()
{
    return d->core ? d->core->userInfoBroadcaster() : nullptr;
}

int KxFabroCore::applyResource(const QVariantMap &args)
{
    const QVariantMap extInfo = args.value(QStringLiteral("extInfo")).toMap();
    const QVariantMap resInfo = extInfo.value(QStringLiteral("resInfo")).toMap();
    const int ugcFromDoc = extInfo.value(QStringLiteral("nUgcFromDoc")).toInt();
    // A positive nUgcFromDoc overrides the given type: with 3 and "textbox" the request is handled
    // as "icons". Only a type that is still "commercial" after this is replaced by commercialType.
    // Missing entries read as empty maps, empty texts or 0.
    QString type = ugcFromDoc > 0 ? QStringLiteral("icons") : args.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("commercial"))
        type = resInfo.value(QStringLiteral("commercialType")).toString();
    const int resourceType = resourceTypeFromName(type);
    if (resourceType == -1)
        return 6;
    KxMainWindow *window = KxApplication::currentMainWindow();
    if (window && window->getActiveDocIsCoop())
        return 15;
    KFabroCoreFeature *feature = resourceFeature(resourceType);
    if (!feature)
        return 14;
    // The checks run in a fixed order and the first that fails decides the result. An unavailable
    // feature is still used when nUgcFromDoc is 3; with 1 or 2 the answer is 5.
    if (!feature->isAvailable(0) && ugcFromDoc != 3)
        return 5;
    QString path;
    // Tested with the type after its replacement, so "commercial" with commercialType "wordart"
    // takes its path from args "path" and ignores "resourcePath".
    if (handlerWritesResourcePath(type))
        path = resInfo.value(QStringLiteral("resourcePath")).toString();
    if (path.isEmpty())
        path = args.value(QStringLiteral("path")).toString();
    const int result = feature->apply(path, args);
    if (result == 0 && window && window->isMinimized())
        window->showNormal();
    return result;
}

QVariantMap KxFabroCore::getFeatureInfoMap(const QVariantMap &args)
{
    const int resourceType = resourceTypeFromName(args.value(QStringLiteral("type")).toString());
    if (resourceType == -1)
        return QVariantMap();
    KFabroCoreFeature *feature = resourceFeature(resourceType);
    if (!feature || !feature->isAvailable(0))
        return QVariantMap();
    return feature->infoMap();
}

void KxFabroCore::onTerm()
{
    // Both variables change before the deletion, so code that runs during it and asks for
    // instance() gets null. Nothing may touch members after the last line.
    g_instance = nullptr;
    g_terminated = true;
    delete this;
}

int resourceTypeFromName(const QString &resType)
{
    return resTypeToEnum(resType);
}

} // namespace fabro
