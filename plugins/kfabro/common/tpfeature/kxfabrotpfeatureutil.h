// After a resource is applied, the resource service offers the feature that
// processes what was inserted: the feature pane of a sibling plug-in, opened
// through the host command "FabroTpFeature" when the user switched its
// association on and the server allows it; otherwise the host's own command
// for the feature pops up, through its quick-help button at once or by its
// "autoPopup" property (now, or when the host registers the command).
//
// Each module pops up once per application (the scene recommendation), and
// the command popup once per process.
// Thread-safety: the UI thread.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

class KxMainWindow;
class KxQuickHelpBarContainer;

class KxFabroTpFeatureUtil : public QObject
{
    Q_OBJECT
public:
    static KxFabroTpFeatureUtil *instance();

    // Opens the feature of `targetId` for `widget`'s window, or pops up the
    // popup description's "qhFabroPopupCmdId" ("bImmediate": through the
    // quick-help bar now). Nothing without window, target id or module.
    void autoPopupTaskPane(QObject *widget, const QString &targetId, const QString &module,
                           const QVariantMap &request, const QVariantMap &popup);
    // Whether the call to the feature pane could be posted.
    bool openFabroFeature(QObject *widget, const QVariantMap &request, bool listCheck);
    bool canOpenFabroFeature(QObject *widget, const QString &pluginName, bool listCheck);
    bool canFeatureAssociate(const QString &pluginName);
    // One part of a KLM position text ("." + page, module or element name,
    // ".0" when missing; "-" + second module; "(position)"; "[type]").
    static QString formatKlmInfo(const QVariantMap &record, const QString &field);

    // The feature plug-ins and their resource-process command ids.
    static QMap<QString, QString> featurePluginCommandIds();
    static bool isValidFeatureParams(const QVariantMap &request);
    static bool isFeatureAssociateModeOn(const QString &commandId);
    static bool isFeatureAssociateSwitchOn(const QString &commandId);
    static bool isAiBeautifyAnalyseOn();
    static bool openTaskPaneByAction(KxMainWindow *window, const QVariantMap &request);
    static void autoPopupCommand(const QString &commandId, const QString &module, QObject *widget,
                                 bool immediate);
    static KxQuickHelpBarContainer *findVisibleQuickHelpBarContainer(const QObject *object);

private:
    KxFabroTpFeatureUtil() = default;
};

// Waits for the host to register a command and then marks it "autoPopup".
class KxResourceProcessQhCommandAddedHandler : public QObject
{
    Q_OBJECT
public:
    KxResourceProcessQhCommandAddedHandler(const QString &commandId, QObject *parent);

private slots:
    void onCommandAdded(const QString &id);

private:
    QString m_commandId;
};

namespace fabro {
namespace detail {
// The command popup allowed again, as in a new process (tests only).
void resetTpFeatureProcessState();
} // namespace detail
} // namespace fabro
