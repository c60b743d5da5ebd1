/*
 * Keeps one process-wide core object with an availability flag and a set of enabled feature names.
 * The manager returns its address, or null while the flag is off. The control functions change
 * that same object, so a pointer fetched earlier sees later feature changes.
 */
#include <khost/control/document.h>
#include <klitefabrocoremgr.h>

#include <QSet>

namespace {

QSet<QString> defaultFeatures()
{
    return {QStringLiteral("FabroFeature")};
}

class StandInLiteCore final : public fabro::KLiteFabroCoreInterface
{
public:
    bool isFeatureEnabled(const QString &name) const override { return features.contains(name); }

    bool available = true;
    QSet<QString> features = defaultFeatures();
};

StandInLiteCore &liteCore()
{
    static StandInLiteCore core;
    return core;
}

} // namespace

namespace fabro {

KLiteFabroCoreInterface *KLiteFabroCoreMgr::GetLiteFabroCore()
{
    return liteCore().available ? &liteCore() : nullptr;
}

} // namespace fabro

namespace khost {
namespace control {

void setLiteFabroCoreAvailable(bool available)
{
    liteCore().available = available;
}

void setLiteFabroFeatureEnabled(const QString &name, bool enabled)
{
    if (enabled)
        liteCore().features.insert(name);
    else
        liteCore().features.remove(name);
}

namespace detail {
// Resets the fields rather than the object, so pointers already handed out stay valid.
void resetLiteFabroCore()
{
    liteCore().available = true;
    liteCore().features = defaultFeatures();
}
} // namespace detail

} // namespace control
} // namespace khost
