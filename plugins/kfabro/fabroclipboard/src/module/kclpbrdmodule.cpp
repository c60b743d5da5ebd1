#include "kclpbrdmodule.h"

#include "kfabrocommonhelper.h"
#include "kfabrolog.h"
#include "kfabropluginloadhelper.h"
#include "kselfmodule.h"
#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticliplistener.h"
#include "mainwindow.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <kplatform/widgetwindow.h>
#include <kpluginmanager.h>
#include <krt/krt.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QResource>
#include <QStringList>
#include <QThread>
#include <QTranslator>

#include <mutex>

namespace clpbrd {

namespace {

const char16_t kTaskPaneClass[] = u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}";
const char16_t kTaskPaneTitle[] = u"__KONLINETASKPANE_WINDOW__";
const char kPageWindowClass[] = "DCDF7F48-842B-461A-8728-48A398E28834";
// The bound of every send to a page: a page that hangs costs at most this.
const UINT kPageSendTimeoutMs = 5000;

// The module object of the process, and its end at unload.
struct ModuleHolder
{
    std::mutex mutex; // held while the module is published, taken away, or its list changed from outside
    std::atomic<KClpBrdModule *> module{nullptr};
    ~ModuleHolder() { KClpBrdModule::destroyInstance(); }
};

ModuleHolder &moduleHolder()
{
    static ModuleHolder holder;
    return holder;
}

// Every message-only window of that class and title, in the order FindWindowExW finds them.
QList<HWND> findMessageWindows(const QString &className, const QString &title)
{
    QList<HWND> found;
    HWND after = nullptr;
    while ((after = FindWindowExW(HWND_MESSAGE, after, reinterpret_cast<LPCWSTR>(className.utf16()),
                                  reinterpret_cast<LPCWSTR>(title.utf16()))))
        found.append(after);
    return found;
}

} // namespace

KClpBrdModule::KClpBrdModule() : QObject(nullptr) {}

KClpBrdModule *KClpBrdModule::instance()
{
    ModuleHolder &holder = moduleHolder();
    if (KClpBrdModule *module = holder.module.load())
        return module;
    auto *module = new KClpBrdModule;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        holder.module = module;
    }
    // Published first: what the module creates may ask for it already.
    module->create();
    return module;
}

KClpBrdModule *KClpBrdModule::existingInstance()
{
    return moduleHolder().module.load();
}

void KClpBrdModule::destroyInstance()
{
    ModuleHolder &holder = moduleHolder();
    KClpBrdModule *module = nullptr;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        module = holder.module.exchange(nullptr);
    }
    delete module;
}

void KClpBrdModule::create()
{
    loadTranslations();
    m_lifeTimer.start();
    m_cloudFileProxy = new KxCloudFileProxy(this);
    m_dataMgr = new KxMultiClipboardDataMgr(nullptr);
}

KClpBrdModule::~KClpBrdModule()
{
    if (!m_autoStartup)
        m_autoStartup = true;
    // At the process's end the application may be gone with what widgets need:
    // then only the listener is stopped, so that no thread runs our code.
    QCoreApplication *application = QCoreApplication::instance();
    if (application)
        delete m_panel;
    m_panel = nullptr;
    if (m_dataMgr)
        m_dataMgr->stop(); // the listener stops and releases the manager
    m_dataMgr = nullptr;
    delete m_cloudFileProxy;
    m_cloudFileProxy = nullptr;
    for (QTranslator *translator : m_translators) {
        if (application)
            QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    m_translators.clear();
    if (KCoreApplication *core = KCoreApplication::instance()) {
        if (KPluginManager *plugins = core->getPluginMgr())
            plugins->unRegisterPluginInstanceObject(QStringLiteral("multiclipboard"));
    }
    // Its parent, the application object, outlives the module: our preloader
    // goes now, which also takes its name out of the plug-in manager. One of
    // another module's class is not ours to delete.
    if (KFabroPluginLoadHelper::staticMetaObject.cast(m_preloader.data()))
        delete m_preloader.data();
}

void KClpBrdModule::loadTranslations()
{
    const QStringList languages = krt::i18n::languages(1, true);
    const QString mui = moduleDirectory() + QStringLiteral("/mui/");
    const int count = languages.size();
    for (int i = count - 1; i >= 0; --i) {
        auto *translator = new QTranslator;
        if (translator->load(QStringLiteral("multiclipboard.qm"), mui + languages.at(i), QString(),
                             QString())) {
            QCoreApplication::installTranslator(translator);
            m_translators.append(translator);
        } else {
            delete translator;
        }
        // A pack that does not register is no loss: the built-in resources stay.
        QResource::registerResource(mui + languages.at(count - 1 - i) + QStringLiteral("/res.rcc"));
    }
}

void KClpBrdModule::start()
{
    if (!m_started) {
        if (m_dataMgr) {
            m_dataMgr->start();
            if (m_cloudFileProxy)
                m_cloudFileProxy->connectDataMgrSignals();
            onBroadcastEnable();
        }
        startPreloader();
    }
    m_started = true;
}

void KClpBrdModule::startPreloader()
{
    // Nothing here asks for the preloader before a sibling's trigger reaches
    // it, and a trigger reaches only a registered one: it is made now.
    m_preloader = KFabroPluginLoadHelper::instance();
    if (!m_preloader)
        KFabroLog::instance()->log(
            QStringLiteral("KClpBrdModule::start no plugin preloader: no application or plugin manager"),
            KFabroLog::Info);
}

void KClpBrdModule::onHostMessage(int request, const QString &text)
{
    m_lastRequest = request;
    if (!m_panel)
        ensurePanel();
    switch (request) {
    case 2:
    case 3:
        KxMultiClipListener::captureCurrentOnce();
        break;
    case 8: {
        const QString query = QString::fromUtf8(QByteArray::fromBase64(text.toUtf8()));
        if (m_dataMgr)
            QMetaObject::invokeMethod(m_dataMgr, "onGetItemsData", Qt::QueuedConnection,
                                      Q_ARG(QString, query));
        break;
    }
    default:
        break;
    }
}

void KClpBrdModule::setAutoStartup(bool on)
{
    m_autoStartup = on;
}

void KClpBrdModule::onSendAutoStartup()
{
    if (!m_autoStartup)
        setAutoStartup(true);
}

void KClpBrdModule::onBroadcastEnable()
{
    QVariantMap message;
    message.insert(QStringLiteral("multiClipEnable"), true);
    const QString json = JsonHelper::variantMapSerialize(message);
    if (m_dataMgr)
        KxMultiClipboardDataMgr::notify(54, json, true);
    debugLog(QStringLiteral("multiclipboard"), QStringLiteral("KClpBrdModule:init ") + json, false);
}

void KClpBrdModule::requestBroadcastEnable()
{
    QMetaObject::invokeMethod(this, "onBroadcastEnable", Qt::QueuedConnection);
}

void KClpBrdModule::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = new MainWindow(nullptr);
    QVariantHash startUp;
    startUp.insert(QStringLiteral("action"), QStringLiteral("startUp"));
    sendToTaskPanes(startUp);
}

void KClpBrdModule::sendToTaskPanes(QVariantHash message)
{
    const HWND panel = kplatform::hwndOf(m_panel);
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << QVariant(message);
    }
    COPYDATASTRUCT copy{};
    copy.dwData = 2;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = bytes.data();

    // The panes first, then the sends: a pane that goes meanwhile does not cut the walk short.
    const QList<HWND> panes =
        findMessageWindows(QString::fromUtf16(kTaskPaneClass), QString::fromUtf16(kTaskPaneTitle));
    for (HWND pane : panes) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(pane, WM_COPYDATA, reinterpret_cast<WPARAM>(panel),
                                 reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, kPageSendTimeoutMs,
                                 &result) &&
            !IsWindow(pane))
            continue; // gone: no page to register
        QMutexLocker lock(&m_pageWindowsMutex);
        appendPageWindow(pane);
        m_suspended = false;
    }
}

void KClpBrdModule::appendPageWindow(HWND window)
{
    if (!m_pageWindows.contains(window))
        m_pageWindows.append(window);
}

void KClpBrdModule::addPageWindow(HWND window)
{
    if (!window || !IsWindow(window))
        return; // a handle that names no window registers nothing
    QMutexLocker lock(&m_pageWindowsMutex);
    appendPageWindow(window);
    m_suspended = false;
}

void KClpBrdModule::removePageWindow(HWND window)
{
    if (!window || !IsWindow(window))
        return;
    bool empty = false;
    {
        QMutexLocker lock(&m_pageWindowsMutex);
        m_pageWindows.removeOne(window);
        empty = m_pageWindows.isEmpty();
    }
    if (!empty)
        return;
    m_suspended = true;
    if (m_dataMgr)
        QMetaObject::invokeMethod(m_dataMgr, "onClearCacheData", Qt::QueuedConnection);
}

QList<HWND> KClpBrdModule::collectThreadRunnerWindows()
{
    static const QStringList pageNames = {
        QStringLiteral("ktavrothirdapp"), QStringLiteral("ktavroresume"), QStringLiteral("konlinetaskpane"),
        QStringLiteral("ksmartresourcecenter"), QStringLiteral("kfabropage")};
    const QString classPrefix = QLatin1String(kPageWindowClass);
    QList<HWND> found;
    for (const QString &page : pageNames) {
        found += findMessageWindows(QStringLiteral("%1_%2").arg(classPrefix, page),
                                    QStringLiteral("ThreadRunnerWindow_%1").arg(page));
    }
    found += findMessageWindows(classPrefix, QStringLiteral("ThreadRunnerWindow_konlinetaskpane"));

    QMutexLocker lock(&m_pageWindowsMutex);
    for (HWND window : found)
        appendPageWindow(window);
    m_pageWindows.erase(std::remove_if(m_pageWindows.begin(), m_pageWindows.end(),
                                       [](HWND window) { return !IsWindow(window); }),
                        m_pageWindows.end());
    return m_pageWindows;
}

QList<HWND> KClpBrdModule::pageWindows() const
{
    QMutexLocker lock(&m_pageWindowsMutex);
    return m_pageWindows;
}

void KClpBrdModule::forgetPageWindows(const QList<HWND> &gone)
{
    if (gone.isEmpty())
        return;
    ModuleHolder &holder = moduleHolder();
    // Under the holder's lock the module cannot be taken away meanwhile.
    std::lock_guard<std::mutex> holderLock(holder.mutex);
    KClpBrdModule *module = holder.module.load();
    if (!module)
        return;
    QMutexLocker lock(&module->m_pageWindowsMutex);
    for (HWND window : gone)
        module->m_pageWindows.removeAll(window);
}

QString moduleDirectory()
{
    static QMutex mutex;
    static QString directory;
    QMutexLocker lock(&mutex);
    if (directory.isEmpty()) {
        const QString path = fabro::selfModulePath();
        if (!path.isEmpty())
            directory = QDir::toNativeSeparators(QFileInfo(path).path());
    }
    return directory;
}

void reportStatEvent(const QString &name, const QVariantMap &params)
{
    QHash<QString, QString> fields;
    for (auto it = params.begin(); it != params.end(); ++it)
        fields.insert(it.key(), it.value().toString());
    KFabroCommonHelper::instance()->sendDataReport(name, fields, 0, 0, KDcProbability_1);
}

} // namespace clpbrd
