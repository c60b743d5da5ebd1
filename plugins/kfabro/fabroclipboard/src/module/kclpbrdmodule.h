// The process-wide object of the clipboard add-on.
//
// Made on the first instance() (the entry call's), it lives until the module is
// unloaded. It installs the translations and resource packs, owns the history
// manager, the cloud proxy and the paste panel, starts them once, answers the
// host's requests and keeps the list of the suite's page windows that are told
// of what happens (task panes and the pages' message windows). When the last
// task pane leaves, the add-on is suspended: the listener then handles only the
// page commands 3 and 4.
//
// The module hands its parts what they need instead of their looking it up:
// the history manager gets the cloud proxy (as its IKxHistoryCloud) and the
// paste panel, the proxy and its sync queue get the history manager, and the
// listener gets the page-command router (KxPageCommandRouter) at the start.
// The page-window list (KxPageWindows) is published for the page
// notifications from the module's construction to its end.
//
// Guarantees:
// - Everything but the page-window list and the settings readers belongs to the
//   user-interface thread. The list keeps the guarantees of KxPageWindows.
// - Commands 3 and 4 resume and suspend whatever handle they carry: a command
//   4 that leaves the list empty (also when it was empty before) suspends and
//   trims the history.
// - The end (destroyInstance, or the unload) stops the listener and its worker
//   before it returns; when the application object is gone by then (the process
//   ends), only the listener is stopped and the Qt objects are left to the process.
// - The start makes the plug-in preloader ("FabroPluginLoader"), where sibling
//   plug-ins find it, when the host has an application object and a plug-in
//   manager (without them there is none, and the start logs it). A preloader of
//   this module's code goes with the module's end: none outlives the module.
#pragma once

#include "kxpagewindows.h"

#include <windows.h>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantHash>

#include <memory>

class QTranslator;

namespace clpbrd {

class KxCloudFileProxy;
class KxMultiClipboardDataMgr;
class KxPageCommandRouter;
class MainWindow;

class KClpBrdModule : public QObject
{
    Q_OBJECT
public:
    // The module, made on the first call (which must be on the user-interface thread).
    static KClpBrdModule *instance();
    // The module when it exists, else null; never makes one.
    static KClpBrdModule *existingInstance();
    // Ends the module as its unload does; the next instance() makes a new one.
    static void destroyInstance();

    // Starts the history manager (and with it the listener), connects the cloud
    // proxy and tells the pages; only the first call does anything.
    void start();
    bool isStarted() const { return m_started; }

    // A request of the host: from the entry call, or message 6 of a second start
    // (with an empty text). Makes the paste panel first when there is none.
    void onHostMessage(int request, const QString &text);
    int lastRequest() const { return m_lastRequest; }

    void setAutoStartup(bool on);
    bool isAutoStartup() const { return m_autoStartup; }

    // Page command 53: onBroadcastEnable from the event loop.
    void requestBroadcastEnable();

    // Page commands 3 and 4; the window is the sender's.
    void addPageWindow(HWND window);
    void removePageWindow(HWND window);
    bool isSuspended() const { return m_pageWindows.isSuspended(); }

    // The page windows to notify: the list with the pages' message windows found
    // now added, without the windows that are gone. Any thread.
    QList<HWND> collectThreadRunnerWindows();
    // The list as it stands. Any thread.
    QList<HWND> pageWindows() const;
    // Drops windows found gone while sending to them, when the module still
    // exists. Any thread.
    static void forgetPageWindows(const QList<HWND> &gone);

    KxMultiClipboardDataMgr *multiClipboardDataMgr() const { return m_dataMgr; }
    KxCloudFileProxy *cloudFileProxy() const { return m_cloudFileProxy; }
    MainWindow *panel() const { return m_panel; }

public slots:
    void onSendAutoStartup();
    void onBroadcastEnable();

private:
    KClpBrdModule();
    ~KClpBrdModule() override;
    void create();
    void loadTranslations();
    void ensurePanel();
    void startPreloader();

    bool m_started = false;
    // Published from the construction: what the module creates may notify already.
    KxPageWindows m_pageWindows;
    std::unique_ptr<KxPageCommandRouter> m_router;
    MainWindow *m_panel = nullptr;
    KxMultiClipboardDataMgr *m_dataMgr = nullptr;
    KxCloudFileProxy *m_cloudFileProxy = nullptr;
    QElapsedTimer m_lifeTimer;
    bool m_autoStartup = false;
    QList<QTranslator *> m_translators;
    int m_lastRequest = 0;
    QPointer<QObject> m_preloader;
};

} // namespace clpbrd
