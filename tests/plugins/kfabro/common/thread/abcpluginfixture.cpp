// A stand-in plug-in module "Abc.Plugin.so" that carries the runtime and
// reports the message window's names as it computes them.
#include "kthreadrunnerformessage.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) void abcPluginWindowNames(char *module, char *className,
                                                                            char *windowName, int size)
{
    auto copy = [size](char *target, const QString &text) {
        const QByteArray bytes = text.toUtf8();
        std::strncpy(target, bytes.constData(), static_cast<size_t>(size - 1));
        target[size - 1] = 0;
    };
    copy(module, fabro::KThreadRunnerForMessage::moduleName());
    copy(className, fabro::KThreadRunnerForMessage::windowClassName());
    copy(windowName, fabro::KThreadRunnerForMessage::windowName());
}
