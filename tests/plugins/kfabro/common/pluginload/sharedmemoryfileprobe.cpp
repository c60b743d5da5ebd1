// A second real process for the shared-memory file tests. Arguments: the key,
// the size and a command:
//   write <text>   writes <text> at the start of the segment under its lock
//   read <count>   prints the first <count> bytes of the segment
//   hold           takes the lock, prints "locked" and keeps it until its input ends
//   trigger <name> records a trigger of the plug-in in the preloader's state there
//   count          waits for a line on its input, then asks the wrapper for the
//                  segment again (printing "valid" or "invalid"), adds 1 to the
//                  32-bit counter at its start under its lock and prints "counted"
// Each first prints "valid" or "invalid" (whether the wrapper has the segment).
// SHARED_MEMORY_FILE_PROBE_LOCK_MS, when set, is the lock's time limit while the
// wrapper is made (and, but for count, for the whole run).
#include "kpluginloadinfo.h"
#include "ksharedmemoryfile.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const int kDefaultLockMs = 3000;

bool addOne(KSharedMemoryFile *memory)
{
    if (!memory->lock())
        return false;
    quint32 count = 0;
    std::memcpy(&count, memory->data(), sizeof(count));
    ++count;
    std::memcpy(memory->data(), &count, sizeof(count));
    memory->unlock();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    if (const char *lockMs = std::getenv("SHARED_MEMORY_FILE_PROBE_LOCK_MS"))
        fabro::detail::setSharedMemoryFileLockTimeout(std::atoi(lockMs));
    KSharedMemoryFileWrapper wrapper(QString::fromLocal8Bit(argv[1]), std::stoi(argv[2]), nullptr);
    KSharedMemoryFile *memory = wrapper.sharedMemory();
    std::printf("%s\n", memory ? "valid" : "invalid");
    std::fflush(stdout);
    const std::string command = argv[3];
    if (command == "count") {
        fabro::detail::setSharedMemoryFileLockTimeout(kDefaultLockMs);
        std::string line;
        std::getline(std::cin, line);
        memory = wrapper.sharedMemory();
        std::printf("%s\n", memory ? "valid" : "invalid");
        if (!memory)
            return 1;
        std::printf("%s\n", addOne(memory) ? "counted" : "lock failed");
        return 0;
    }
    if (!memory)
        return 1;
    if (!memory->lock()) {
        std::printf("lock failed\n");
        return 1;
    }
    if (command == "write" && argc >= 5) {
        std::memcpy(memory->data(), argv[4], std::strlen(argv[4]));
    } else if (command == "read" && argc >= 5) {
        std::printf("%.*s\n", std::stoi(argv[4]), static_cast<const char *>(memory->data()));
    } else if (command == "trigger" && argc >= 5) {
        const QByteArray view = QByteArray::fromRawData(static_cast<const char *>(memory->data()), memory->size());
        KPluginLoadInfo info;
        info.readFrom(view);
        info.recordTrigger(QString::fromLocal8Bit(argv[4]));
        std::printf("%s\n", info.writeTo(view) ? "written" : "not written");
    } else if (command == "hold") {
        std::printf("locked\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    memory->unlock();
    return 0;
}
