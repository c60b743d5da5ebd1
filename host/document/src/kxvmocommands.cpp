// The host's table of core commands, the windows' action targets that run
// them, the application type and the co-editing state of the active document.
#include <kcoreapplication.h>
#include <khost/control/document.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>

namespace {

struct VmoCommands
{
    // Keyed by application type and command id together, so one id can stand for different
    // commands in different applications.
    QHash<QPair<int, QString>, tagVmoCmdItem> table;
    QList<khost::control::ExecutedVmoCommand> executed;
    // The pointers serve only as keys and are not dereferenced.
    QSet<const KxMainWindow *> withoutTarget;
};

VmoCommands &vmoCommands()
{
    static VmoCommands commands;
    return commands;
}

// A child of its window: it goes with it.
class RecordingActionTarget final : public QObject, public IKActionTarget
{
public:
    explicit RecordingActionTarget(KxMainWindow *window) : QObject(window), m_window(window) {}
    // Nothing is carried out: the call is noted for executedVmoCommands, the argument and result
    // are left alone, and 0 is returned.
    long execute(int cmdId, int groupId, const QVariant &, QVariant *) override
    {
        vmoCommands().executed.append({m_window, cmdId, groupId});
        return 0;
    }

private:
    KxMainWindow *m_window;
};

} // namespace

// The result points into the table itself, so it must not be used after clearVmoCommands.
const tagVmoCmdItem *__findVmoCmd(int appType, const QString &id)
{
    const auto &table = vmoCommands().table;
    const auto found = table.constFind(qMakePair(appType, id));
    return found == table.constEnd() ? nullptr : &found.value();
}

IKActionTarget *KxMainWindow::actionTarget() const
{
    if (vmoCommands().withoutTarget.contains(this))
        return nullptr;
    // The target is made on first request and found again among the window's children later, so a
    // window keeps a single one.
    for (QObject *child : children()) {
        if (auto *target = dynamic_cast<RecordingActionTarget *>(child))
            return target;
    }
    return new RecordingActionTarget(const_cast<KxMainWindow *>(this));
}

int KxApplication::getAppType()
{
    // The name is compared in lower case, and any other name gives 0.
    const QString name = krt::appName().toLower();
    if (name == QLatin1String("zolq"))
        return 1;
    if (name == QLatin1String("qir"))
        return 2;
    if (name == QLatin1String("vyp"))
        return 3;
    return 0;
}

namespace coop {

bool IsActiveDocInCoopMode(IKApplication *application)
{
    KCoreApplication *app = KCoreApplication::instance();
    // The application argument only has to be non-null; the document comes from the core
    // application's instance.
    KxDocument *document = application && app ? app->activeDocument() : nullptr;
    return document && document->isCoop();
}

} // namespace coop

namespace khost {
namespace control {

void addVmoCommand(int appType, const QString &id, int cmdId, int groupId)
{
    tagVmoCmdItem item;
    item.cmdId = cmdId;
    item.groupId = groupId;
    vmoCommands().table.insert(qMakePair(appType, id), item);
}

void setActionTargetAvailable(KxMainWindow *window, bool available)
{
    // Only the refusal is recorded; a target already made stays a child of the window and is
    // handed out again later.
    if (available)
        vmoCommands().withoutTarget.remove(window);
    else
        vmoCommands().withoutTarget.insert(window);
}

QList<ExecutedVmoCommand> executedVmoCommands()
{
    return vmoCommands().executed;
}

void clearVmoCommands()
{
    vmoCommands().table.clear();
    vmoCommands().executed.clear();
    vmoCommands().withoutTarget.clear();
}

} // namespace control
} // namespace khost
