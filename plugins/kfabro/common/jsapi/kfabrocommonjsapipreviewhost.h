// The preview popups' host over a page's script object: the popup belongs to
// the target widget (else the script object's widget), reports its hiding and
// pushes to the page while the script object lives, and does nothing after.
// Thread-safety: the UI thread.
#pragma once

#include <kfabrocommonpreviewdlg.h>

#include <QPointer>

class KFabroCommonJsApi;

class KFabroCommonJsApiPreviewHost : public KFabroCommonPreviewHost
{
public:
    KFabroCommonJsApiPreviewHost(QObject *target, KFabroCommonJsApi *api);

    QObject *hostWidget() override;
    QString pluginName() override;
    void onPreviewHidden() override;
    void callbackToJS(const QString &callback, const QString &result, bool flag) override;

private:
    QPointer<QObject> m_target;
    QPointer<KFabroCommonJsApi> m_api;
};

// Whether a preview may be shown for `object` (its main window, else that of
// `widget`): empty when it may, else "no active" without an open document
// and "no current active" when the window is not the current one.
QString hoverPreviewWindowCheck(const QObject *object, const QObject *widget);
