// The plug-in preloader's shared state segment as every process of the suite
// reads it: the record behind its length header, then written back into a
// segment of the same size.
#include "fuzzsupport.h"

#include "kpluginloadinfo.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray segment = fuzzsupport::bytesOf(data, size);
    KPluginLoadInfo info;
    if (!info.readFrom(segment))
        return 0;
    info.toJson();
    for (auto it = info.loaderInfo.cbegin(); it != info.loaderInfo.cend(); ++it) {
        info.triggerCount(it.key());
        info.daysSinceLastTrigger(it.key());
        const QVariantMap record = it.value().toMap();
        KPluginLoadInfo::recentTriggers(record.value(QStringLiteral("triggerStamps")).toList(), 30, 50);
    }
    QByteArray copy(segment.size(), '\0');
    info.writeTo(copy);
    return 0;
}
