// The one lock of the profile's host.ini, which several stand-ins read and
// write. Private to the host's settings.
#pragma once

#include <QMutex>

namespace khost {
namespace detail {

// host.ini of the profile, under one lock for read-modify-write users.
QMutex &hostSettingsMutex();

} // namespace detail
} // namespace khost
