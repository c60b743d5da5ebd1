// A module with the add-on's entry that keeps the command line it was given,
// so that a test can see what the host passes. With "/pin" on the command line
// it pins itself, as a module that can no longer be unloaded does.
#include <dlfcn.h>

#include <string>

namespace {

std::u16string g_commandLine;
int g_calls = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) int AcceptHostMessage(int, int, const char16_t *commandLine,
                                                                        int, int)
{
    ++g_calls;
    g_commandLine = commandLine ? commandLine : u"";
    if (g_commandLine.find(u"/pin") != std::u16string::npos) {
        Dl_info info;
        if (dladdr(reinterpret_cast<void *>(&AcceptHostMessage), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
    }
    return 100;
}

extern "C" __attribute__((visibility("default"))) const char16_t *entryProbeCommandLine()
{
    return g_commandLine.c_str();
}

extern "C" __attribute__((visibility("default"))) int entryProbeCalls()
{
    return g_calls;
}
