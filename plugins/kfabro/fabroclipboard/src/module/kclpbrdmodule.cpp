#include "kclpbrdmodule.h"

#include "kfabrocommonhelper.h"
#include "kfabrolog.h"
#include "kfabrologinmanager.h"
#include "kfabropluginloadhelper.h"
#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmulticliplistener.h"
#include "kxpagecommandrouter.h"
#include "kxpageprotocol.h"
#include "mainwindow.h"
#include "moduledirectory.h"

#include <jsonhelper.h>
#include <kcoreapplication.h>
#include <kplatform/widgetwindow.h>
#include <kpluginmanager.h>
#include <krt/krt.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QResource>
#include <QStringList>
#include <QThread>
#include <QTranslator>

#include <mutex>

namespace clpbrd {

namespace {

// The module object of the process, and its end at unload.
//
// The end runs from this holder's destructor when the host unloads the module,
// among the destructors of the module's statics, which go in the reverse order
// of their making: whatever static the end uses must be made before the holder
// (below), or be one that is never destroyed (constant-initialised).
struct ModuleHolder
{
    ModuleHolder()
    {
        // The process-wide objects of the common services that the end reaches:
        // the log (its key too: the end may write an encrypted line), the login
        // state (the trim keeps the signed-in user's favourites) and the
        // common helper (the cloud sync's reports).
        KFabroLog::instance();
        KFabroLog::logKey();
        KFabroLoginManager::instance();
        KFabroCommonHelper::instance();
    }
    std::mutex mutex; // held while the module is published or taken away
    std::atomic<KClpBrdModule *> module{nullptr};
    ~ModuleHolder() { KClpBrdModule::destroyInstance(); }
};

ModuleHolder &moduleHolder()
{
    static ModuleHolder holder;
    return holder;
}

} // namespace

KClpBrdModule::KClpBrdModule() : QObject(nullptr), m_router(std::make_unique<KxPageCommandRouter>(*this))
{
    m_pageWindows.publish();
}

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
    m_dataMgr->setCloud(m_cloudFileProxy);
    m_cloudFileProxy->setHistoryManager(m_dataMgr);
}

KClpBrdModule::~KClpBrdModule()
{
    // From here on no page command reaches the module, no notification its list.
    KxMultiClipListener::setCommandReceiver(nullptr);
    m_pageWindows.withdraw();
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
            KxMultiClipListener::setCommandReceiver(m_router.get());
            if (m_cloudFileProxy)
                connect(m_cloudFileProxy, &KxCloudFileProxy::dbUpdateFinished, m_dataMgr,
                        &KxMultiClipboardDataMgr::onCloudCacheUpdate);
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
            m_dataMgr->requestItemsData(query);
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
        KxMultiClipboardDataMgr::notify(pagemessage::BroadcastEnabled, json, true);
    debugLog(QStringLiteral("multiclipboard"), QStringLiteral("KClpBrdModule:init ") + json, false);
}

void KClpBrdModule::requestBroadcastEnable()
{
    QMetaObject::invokeMethod(this, [this] { onBroadcastEnable(); }, Qt::QueuedConnection);
}

void KClpBrdModule::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = new MainWindow(nullptr);
    if (m_dataMgr)
        m_dataMgr->setPastePanel(m_panel);
    QVariantHash startUp;
    startUp.insert(QStringLiteral("action"), QStringLiteral("startUp"));
    m_pageWindows.sendToTaskPanes(kplatform::hwndOf(m_panel), startUp);
}

void KClpBrdModule::addPageWindow(HWND window)
{
    m_pageWindows.add(window);
}

void KClpBrdModule::removePageWindow(HWND window)
{
    if (m_pageWindows.remove(window) && m_dataMgr)
        m_dataMgr->requestClearCacheData();
}

QList<HWND> KClpBrdModule::collectThreadRunnerWindows()
{
    return m_pageWindows.collectThreadRunnerWindows();
}

QList<HWND> KClpBrdModule::pageWindows() const
{
    return m_pageWindows.windows();
}

void KClpBrdModule::forgetPageWindows(const QList<HWND> &gone)
{
    KxPageWindows::forgetPublished(gone);
}

} // namespace clpbrd
