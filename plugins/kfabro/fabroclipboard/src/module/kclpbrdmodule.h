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
// Guarantees:
// - Everything but the page-window list and the settings readers belongs to the
//   user-interface thread. The list is read and changed on the user-interface
//   thread and on the threads that send notifications, always under its lock;
//   windows that are gone leave it when they are found gone.
// - A page window is added or removed only while it is a live window.
// - The "startUp" message reaches each task pane within 5 seconds or not at all:
//   a pane that hangs does not hold the user-interface thread.
// - The end (destroyInstance, or the unload) stops the listener and its worker
//   before it returns; when the application object is gone by then (the process
//   ends), only the listener is stopped and the Qt objects are left to the process.
// - The start makes the plug-in preloader ("FabroPluginLoader"), where sibling
//   plug-ins find it, when the host has an application object and a plug-in
//   manager (without them there is none, and the start logs it). A preloader of
//   this module's code goes with the module's end: none outlives the module.
#pragma once

#include <windows.h>

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantHash>

#include <atomic>

class QTranslator;
class KThreadTaskLocation;

namespace clpbrd {

class KxCloudFileProxy;
class KxMultiClipboardDataMgr;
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
    bool isSuspended() const { return m_suspended; }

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
    void sendToTaskPanes(QVariantHash message);
    // Adds a window unless the list holds it; expects the list's lock.
    void appendPageWindow(HWND window);

    bool m_started = false;
    std::atomic<bool> m_suspended{false};
    MainWindow *m_panel = nullptr;
    KxMultiClipboardDataMgr *m_dataMgr = nullptr;
    KxCloudFileProxy *m_cloudFileProxy = nullptr;
    QElapsedTimer m_lifeTimer;
    bool m_autoStartup = false;
    QList<QTranslator *> m_translators;
    mutable QMutex m_pageWindowsMutex;
    QList<HWND> m_pageWindows;
    int m_lastRequest = 0;
    QPointer<QObject> m_preloader;
};

// The folder of the module's own file, with native separators; computed once
// it is found.
QString moduleDirectory();

// A statistics event through the common services (used by the cloud sync).
void reportStatEvent(const QString &name, const QVariantMap &params);

// Sends the payload under the message number to each page window
// (collectThreadRunnerWindows, taken now) with WM_COPYDATA from the "message"
// runner, 5000 ms per window; windows found gone leave the list. Nothing
// without the module. Any thread.
void postPageNotification(int message, const QByteArray &payload, UINT sendFlags,
                          const KThreadTaskLocation &location);

} // namespace clpbrd
