// A core library for the bridge's tests, built twice: with its factory export
// and (KFABRO_CORE_FIXTURE_NO_FACTORY) without it. Features: icons (3) and
// pictures (4) and text boxes (6) available, sound (5) not, every other type none. A feature's
// apply answers the args' "fixtureResult" (0 by default) and keeps what it was
// given for kfabroCoreFixtureLastApply.
#include <kfabrocore.h>

#include <QObject>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QVariantMap g_lastApply;

class Feature final : public KFabroCoreFeature
{
public:
    Feature(int type, bool available) : m_type(type), m_available(available) {}

    bool isAvailable(int flags) override { return flags == 0 && m_available; }
    int apply(const QString &path, const QVariantMap &args) override
    {
        g_lastApply = {{QStringLiteral("feature"), m_type}, {QStringLiteral("path"), path}, {QStringLiteral("args"), args}};
        return args.value(QStringLiteral("fixtureResult"), 0).toInt();
    }
    QVariantMap infoMap() override { return {{QStringLiteral("feature"), m_type}}; }

private:
    const int m_type;
    const bool m_available;
};

class Instance final : public KFabroCoreInstance
{
public:
    Instance() { m_broadcaster.setObjectName(QStringLiteral("fixtureBroadcaster")); }

    KFabroCoreFeature *feature(int resourceType) override
    {
        switch (resourceType) {
        case 3:
            return &m_icons;
        case 4:
            return &m_pictures;
        case 5:
            return &m_sound;
        case 6:
            return &m_textBox;
        default:
            return nullptr;
        }
    }
    QObject *userInfoBroadcaster() override { return &m_broadcaster; }

private:
    Feature m_icons{3, true};
    Feature m_pictures{4, true};
    Feature m_sound{5, false};
    Feature m_textBox{6, true};
    QObject m_broadcaster;
};

} // namespace

#ifndef KFABRO_CORE_FIXTURE_NO_FACTORY
FIXTURE_EXPORT KFabroCoreInstance *CreateFabroCoreInstance()
{
    static auto *instance = new Instance; // lives with the process, as the library's own
    return instance;
}
#endif

FIXTURE_EXPORT const QVariantMap *kfabroCoreFixtureLastApply()
{
    return &g_lastApply;
}
