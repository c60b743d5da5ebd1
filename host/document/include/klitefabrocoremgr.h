// The resource-service core of the host, as far as the module asks it: whether
// a feature of the service is on in this host ("FabroFeature": the feature
// panes of the service may open on their own).
//
// The core is present and answers true for "FabroFeature" unless the host
// program or a test says otherwise (khost::control::setLiteFabroCoreAvailable,
// setLiteFabroFeatureEnabled).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QString>

namespace fabro {

class KLiteFabroCoreInterface
{
public:
    // Whether the service's feature of that name (exact) is on.
    virtual bool isFeatureEnabled(const QString &name) const = 0;

protected:
    ~KLiteFabroCoreInterface() = default;
};

class KHOST_API KLiteFabroCoreMgr
{
public:
    // The host's resource-service core, or null when the host has none; not owned.
    static KLiteFabroCoreInterface *GetLiteFabroCore();
};

} // namespace fabro
