// A listener of the user information that the resource service's core
// library broadcasts.
#pragma once

#include <QVariantMap>

namespace fabro {

class IUserInfoEvent
{
public:
    virtual void onUserInfoUpdate(const QVariantMap &info) = 0;

protected:
    ~IUserInfoEvent() = default;
};

} // namespace fabro
