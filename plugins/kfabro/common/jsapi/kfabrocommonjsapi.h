// The script object of one embedded page of the online resource service: the
// page's calls arrive as its slots (and those of its sub-handlers, by
// "<name>.<method>"), each taking the call's context, and the answers travel
// back through the host's bridge; later outcomes are pushed to the page.
//
// Answers: the envelope {"callstatus": "ok" or "error", "result", "errormsg"};
// the methods that answer nothing leave the reply empty.
// Sub-handlers: "common.report", "fabro.util", "common.util",
// "common.popuphandler" and "common.ugcresource" (children of this object),
// and one of each class registered with KFabroJsApiSubHandlerFactory.
// Page HTTP requests (httpGet, ...) go only to http and https addresses and
// carry the account's cookies only to the service's own https hosts; they
// end with the object: aborted, deleted, nothing pushed.
// Preview popups without a parent window ("layoutKind" 2) go with the object.
// dispatchMethod hands a call to the embedder's delegate: the argument
// "method" names the delegate's slot, which gets the whole argument map; a
// name the delegate lacks is answered with the error envelope.
// Pages never write the plug-in settings group "kfabrocommon" and never read
// its keys that hold addresses, keys and allow-lists (settingsKeyIsProtected):
// an allowed page must not widen the page rule or swap the service's key.
// Guarantees: every method runs to completion inside its call; a
// user-information answer that arrives after the object is gone is dropped.
// Thread-safety: the UI thread only.
#pragma once

#include "ifabrojsapi.h"
#include "kfabrodownloader.h"
#include "kfabrocommonpreviewdlg.h"
#include "kxresourceshandler.h"

#include <kxcommonjsapi.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVector>

#include <atomic>
#include <memory>

class KFabroBatchDownload;
class KFabroCommonHttpAccess;
class KxDocument;
class KxWebViewJSContext;

namespace fabro {
// The core library's result of an apply: 0 applied, -1 no core library, else its own code.
using FunctionError = int;
} // namespace fabro

// The outcome of one apply, told to the page.
struct ApplyResultInfo
{
    QString resType;
    QString id;
    QVariantMap args;
    fabro::FunctionError errorCode = 0;
    QString errorReason;
};

class KFabroCommonJsApi : public vmolite::KxCommonJsApi
{
    Q_OBJECT
public:
    KFabroCommonJsApi(KxWebViewJsApiRunner *runner, QObject *widget);
    ~KFabroCommonJsApi() override;

    void initHandlers() override;
    bool handleMethod(const QString &method, KxWebViewJSContext &context, bool force) override;
    void init() override;
    QWidget *relativeMainWindow() const override;
    QString localStoragePath() const override;
    QString skinConfigPath() const override;
    void prepareLoginCallback() override;
    bool canRunLoginCallback(bool loginSucceeded) override;
    QString ownerName() const override;
    QString moduleVersion() const override;
    QString emptyText() const override;
    bool hasDelegate() const override;
    void notifyLoginCallback() override;

    // Installs the embedder's delegate (not owned; null removes it).
    void setJsApiDelegate(fabro::IFabroJsApi *delegate) { m_jsApiDelegate = delegate; }
    fabro::IFabroJsApi *jsApiDelegate() const { return m_jsApiDelegate; }

    // Queues a UI event (action, parameters as JSON text) for the page's UI
    // handler; delivered at once when the page has registered one.
    void queueUiEvent(const QString &action, const QString &paramsJson);
    void flushPendingUiEvents();

    qint64 lastUserInfoChangeTime() const { return m_lastUserInfoChangeTime; }

    // The page's HTTP requests still running, oldest first.
    QVector<KFabroCommonHttpAccess *> runningHttpAccesses() const { return m_httpAccesses; }
    // The request-report of one finished page request (nothing for null).
    void reportPageApiVisit(KFabroCommonHttpAccess *access, const QString &responseRequestId);
    // Takes the request out of the running ones and deletes it later; one not
    // running is left alone.
    void removeHttpAccess(KFabroCommonHttpAccess *access);
    // The widget the object was made for, while it lives.
    QObject *pageWidget() const { return m_widget.data(); }
    // The page's plug-in name; "fabro" without a plug-in object.
    virtual QString pluginName() const;
    // Hides the preview popups a page asked for and tells the page of each
    // ("hiddenPreview" with its image id); nothing when none was asked for.
    void hideHoverPreviews() override;
    virtual void onPreviewHidden();
    // The hover popups of the object's own preview path (first and second kind).
    KFabroCommonPreviewDlg *firstPreviewPopup() const { return m_firstPopup.data(); }
    KFabroCommonPreviewDlg *secondPreviewPopup() const { return m_secondPopup.data(); }

    // Whether a page may read (write) `key` of the plug-in settings `group`,
    // both taken as the settings store resolves them (separators folded).
    static bool settingsKeyIsProtected(const QString &group, const QString &key);
    static bool settingsGroupIsProtected(const QString &group, const QString &key);

signals:
    void showView();
    void webPageInitialed();
    void webScriptReady();
    void sig_notifyWebPerfCollect();
    void hideCloseButton();

public slots:
    void getUserProfessionNew(KxWebViewJSContext &context);
    void rsaAesEncrypt(KxWebViewJSContext &context);
    void getUserAccountInfoState(KxWebViewJSContext &context);
    void getSkinColorConfig(KxWebViewJSContext &context);
    void getSkinHintConfig(KxWebViewJSContext &context);
    void getCurrentSkinName(KxWebViewJSContext &context);
    void notifyWebPageInitialed(KxWebViewJSContext &context);
    void webLoadFinish(KxWebViewJSContext &context);
    void onScriptReady(KxWebViewJSContext &context);
    // Answers later (publishResult): the file is hashed off the UI thread.
    void fileExistWithMD5(KxWebViewJSContext &context);
    void checkNetworkOnline(KxWebViewJSContext &context);
    // Page HTTP: the outcome is pushed to the call's "callback"; no reply.
    void httpGet(KxWebViewJSContext &context);
    void httpPost(KxWebViewJSContext &context);
    void httpDelete(KxWebViewJSContext &context);
    void writeLogInfo(KxWebViewJSContext &context);
    void showUserInfoTips(KxWebViewJSContext &context);
    void openFabroPageShowDetail(KxWebViewJSContext &context);
    void getFabroResourceShopInfo(KxWebViewJSContext &context);
    void openFabroResourceShop(KxWebViewJSContext &context);
    // {"embeding": the nearest page widget's embedding, "callstatus": "ok"}.
    void getPopupWidgetStatus(KxWebViewJSContext &context);
    // The outcome arrives as pushed events (or as the stored call's answer).
    void insertOnlineResource(KxWebViewJSContext &context);
    void downloadAndApplyOnlineRes(KxWebViewJSContext &context);
    // The object's own preview path (the sub-handler "common.hoverhandler"
    // serves the kinds): with this class's parameters it ends in "param is wrong".
    void showHoverPreview(KxWebViewJSContext &context);
    void hideHoverPreview(KxWebViewJSContext &context);
    void getHoverPreviewStatus(KxWebViewJSContext &context);
    // Pushes {"result": KFabroResourceUtils::getMatchParams, "callstatus":
    // "ok"} to the call's "callback" for the document of this page's main
    // window's view; without window, view, document, arguments or callback
    // the error "input json invalid. no args.".
    void getMatchParams(KxWebViewJSContext &context);
    void getScreenResolution(KxWebViewJSContext &context);
    void getConfig(KxWebViewJSContext &context);
    void navigateOnNewWindow(KxWebViewJSContext &context);
    void triggerCommand(KxWebViewJSContext &context);
    void triggerVmoCmd(KxWebViewJSContext &context);
    void login(KxWebViewJSContext &context) override;
    void logout(KxWebViewJSContext &context) override;
    void dispatchMethod(KxWebViewJSContext &context);
    void getDocCustomPropertyValue(KxWebViewJSContext &context);
    void getPluginRegeditValue(KxWebViewJSContext &context);
    void setPluginRegeditValue(KxWebViewJSContext &context);
    void openTavroPluginPage(KxWebViewJSContext &context);
    void localStorageBatchDelete(KxWebViewJSContext &context);
    void localStorageBatchGet(KxWebViewJSContext &context);
    void isActiveDocInCoopMode(KxWebViewJSContext &context);
    void notifyWebPerfCollect(KxWebViewJSContext &context);
    void registPushUIEventHandler(KxWebViewJSContext &context);
    // "previewIdVisible" of the owner's "common.ini".
    void setPreviewIdVisible(KxWebViewJSContext &context);
    void getPreviewIdVisible(KxWebViewJSContext &context);
    void showWindow(KxWebViewJSContext &context);
    void isSupportPreviewIdChange(KxWebViewJSContext &context);
    void isHitABTest(KxWebViewJSContext &context);
    void getDesktopPath(KxWebViewJSContext &context);
    void openLocalPath(KxWebViewJSContext &context);
    void setCommonProperty(KxWebViewJSContext &context);
    void getCommonProperty(KxWebViewJSContext &context);


    // Not page methods: no call context.
    void onHttpAccessDone(KFabroCommonHttpAccess *httpAccess);
    void beforeOpenFabroResourceShop();
    void onUserInfoChange(int);
    void cancelDownload(QString resId);
    void onResDownloadSuccess(QString resId);
    void onResDownloadError(QString resId, KFabroDownloadErrorInfo errorInfo);
    void onUpdateResDownloadProgress(QString resId, int proRate);
    virtual void processOnlineResDownloadSuccess(KFabroBatchDownload *batchDownload);
    virtual void processOnlineResDownloadFail(KFabroBatchDownload *batchDownload);
    // Makes the popup that serves `param` unless it lives.
    virtual void initHoverPreviewDlg(KFabroCommonPreviewDlg::HoverPreviewParam param);
    // The parameters of the object's own preview path; false here (a
    // subclass that shows previews fills them).
    virtual bool getHoverPreviewParam(QVariantMap args, KFabroCommonPreviewDlg::HoverPreviewParam &param);
    virtual fabro::FunctionError applyOnlineResource(QVariantMap resInfo);
    virtual void publishMsg(fabro::FunctionError errorCode, QString errorInfo);
    virtual void onPublishApplyResult(const ApplyResultInfo &resultInfo);

protected:
    // The user-resource sub-handler applies what it downloaded as a page's insertion does.
    friend class KFabroUgcResourceHandler;

    QObject *widget() const { return m_widget.data(); }

    virtual void applyDownloadedResource(KxFabroPendingDownload request);
    virtual void beforeInsertResource(const QVariantMap &args);
    virtual void beforeApplyResource(const KxFabroPendingDownload &request);
    virtual void afterOnlineResourceInsert(const KxFabroPendingDownload &request);
    // Fills the description of a downloadAndApplyOnlineRes download; false here.
    virtual bool prepareDownloadInfo(const QVariantMap &args, KxFabroResDownloadInfo &info);
    virtual void sendResourceUseReport(const KxFabroPendingDownload &request, const ApplyResultInfo &result,
                                       const QString &event);

private:
    // Where the caret was when a login began.
    struct LoginCaret
    {
        double x = 0;
        double y = 0;
        KxDocument *document = nullptr; // an identity, never dereferenced
        int page = 0;
    };

    void pushUiEvent(const QString &action, const QString &paramsJson);
    // Sends a page HTTP request ("get", "post" or "delete").
    void startPageRequest(KxWebViewJSContext &context, const QString &method);
    void pushHttpOutcome(KFabroCommonHttpAccess *access);
    void endInsertion(const QString &key, const KFabroDownloadErrorInfo &info);

    // An insertion whose batch runs, with the resource's own folder when the
    // insertion made it (removed again when the download fails).
    struct Pending
    {
        KxFabroPendingDownload request;
        QString ownFolder;
    };
    QHash<QString, Pending> m_pendingDownloads;
    QMap<QString, QString> m_externalDownloadIds;
    // Owned: aborted and deleted with this object, so no answer outlives the page.
    QVector<KFabroCommonHttpAccess *> m_httpAccesses;
    // The hashing of fileExistWithMD5: waited for (and stopped) when the object goes.
    QThreadPool m_hashPool;
    std::shared_ptr<std::atomic<bool>> m_hashStop = std::make_shared<std::atomic<bool>>(false);

    QString m_pushUiHandler;
    QList<QPair<QString, QString>> m_pendingUiEvents;
    QPointer<QObject> m_widget;
    QPointer<KFabroCommonPreviewDlg> m_firstPopup;
    QPointer<KFabroCommonPreviewDlg> m_secondPopup;
    bool m_previewRequested = false;
    qint64 m_lastUserInfoChangeTime = 0;
    fabro::IFabroJsApi *m_jsApiDelegate = nullptr;
    LoginCaret m_loginCaret;
    QString m_pendingLoginCallback;
    qint64 m_loginStartTime = 0;
    bool m_loginCallbackPending = false;
    void *m_loginActiveWindow = nullptr;
};

namespace fabro {
namespace detail {
// Whether `object` is a page widget and, when it is, its embedding. The page
// widget's library, which lies above this one, installs it.
using EmbeddingQuery = bool (*)(const QObject *object, bool *embedding);
void setEmbeddingQuery(EmbeddingQuery query);
} // namespace detail
} // namespace fabro

// Writes the error envelope ("callstatus" "error", "errormsg" message) into
// the call's reply.
void setScriptCallError(KxWebViewJSContext &context, const QString &message);
