#include <skin/kskinoption.h>

namespace skin {

void registerSkinMetaTypes()
{
    // A function-local static: made once, thread-safely.
    static const bool registered = [] {
        qRegisterMetaType<skin::KSkinOption *>("skin::KSkinOption*");
        qRegisterMetaType<QLinearGradient>("QLinearGradient");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace skin
