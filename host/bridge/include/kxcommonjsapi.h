// The host's common script API: the base of a resource-service page's script
// object, with argument parsing, result writing and formatting, one network
// access manager with a cookie jar per script object, the account login, and
// the hooks a script object overrides.
//
// Result envelope: {"callstatus": "ok", "result": <value>} (setResult writes it
// into the reply; formatResult gives its text). Outcome texts of errorCodeString:
// 0 "success", 1 "json_error", 7 "network_error", 8 "timeout", any other code
// "unknown_error".
// Thread-safety: the UI thread.
#pragma once

#include <kxwebviewasynjsobject.h>

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QVariant>

#include <memory>

class QNetworkAccessManager;
class QWidget;

namespace vmolite {

class KxLocalStorage;

class KHOST_API KxCommonJsApi : public KxWebViewAsynJSObject
{
    Q_OBJECT
public:
    explicit KxCommonJsApi(KxWebViewJsApiRunner *runner, QObject *parent = nullptr);
    ~KxCommonJsApi() override;

    // Called by the host once the object is attached to its page.
    virtual void init();

    QVariantMap parseContextArgs(const KxWebViewJSContext &context) const;
    // The reply becomes the envelope with "callstatus" "ok" and "result" value.
    void setResult(KxWebViewJSContext &context, const QVariant &value) const;
    void setResult(KxWebViewJSContext &context, const QVariantMap &value) const;
    // The envelope's JSON text: {"callstatus": "ok", "result": value}, or with
    // `key` in place of "result".
    QString formatResult(const QVariant &value) const;
    QString formatResult(const QString &key, const QVariant &value) const;
    QString errorCodeString(int code) const;

    // A cookie map (name to text) as cookies without domain or path; empty
    // names are skipped.
    QList<QNetworkCookie> organizeCookieData(const QVariantMap &cookies) const;
    // A map as an application/x-www-form-urlencoded body: "name=value" pairs in
    // key order joined by "&", names and values percent-encoded (RFC 3986
    // unreserved characters stay), so that "&", "=" and "+" arrive intact.
    QByteArray organizePostData(const QVariantMap &data) const;

    // The script object's own network access manager; its cookie jar keeps the
    // cookies of every request of this object.
    QNetworkAccessManager *networkAccessManager() const { return m_network; }

    // The page's web local storage over the database at localStoragePath(),
    // opened at the first use; null while that path is empty.
    KxLocalStorage *localStorage();

    // Closes the window the page sits in: the top-level window of the first
    // widget among this object's parents, else among its runner's parents;
    // nothing when there is none.
    void closeWindow();

    // The confirm id and the page callback of the last login of this object.
    QString loginConfirmId() const { return m_loginConfirmId; }
    QString loginCallbackName() const { return m_loginCallbackName; }

    // The page-side name of the script object.
    virtual QString getExternalName() const;
    // Facts about the host application for the page: "appName", "version".
    virtual QVariantMap getAppInfo() const;

    // Hooks with the host's defaults, overridden by the script object.
    virtual QWidget *relativeMainWindow() const { return nullptr; }
    virtual QString localStoragePath() const { return QString(); }
    virtual QString skinConfigPath() const { return QString(); }
    virtual QString ownerName() const { return QString(); }
    virtual QString moduleVersion() const { return QString(); }
    virtual QString emptyText() const { return QString(); }
    virtual bool hasDelegate() const { return false; }
    virtual void prepareLoginCallback() {}
    virtual bool canRunLoginCallback(bool /*loginSucceeded*/) { return true; }
    virtual void notifyLoginCallback() {}
    virtual void hideHoverPreviews() {}

public slots:
    // Asks the account service to show its login (the call's arguments are its
    // parameters, with a fresh "confirmId"); the reply is {"callstatus": "ok"},
    // or "error" when there is no account service.
    virtual void login(KxWebViewJSContext &context);
    // Answers {"callstatus": "ok"}; the host signs nobody out for a page.
    virtual void logout(KxWebViewJSContext &context);

private:
    QNetworkAccessManager *m_network;
    QString m_loginConfirmId;
    QString m_loginCallbackName;
    std::unique_ptr<KxLocalStorage> m_localStorage;
};

} // namespace vmolite
