#include "khostsettingslock.h"

namespace khost {
namespace detail {

QMutex &hostSettingsMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace detail
} // namespace khost
