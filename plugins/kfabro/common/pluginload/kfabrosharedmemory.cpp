/*
 * Looks up one setting by group and key in a segment that processes share. Each lookup attaches to
 * the segment or creates it, copies the text out under the lock and parses it afresh, so another
 * process's change shows at the next call. The calls share one record, which keeps the attachment
 * between them.
 */
#include "kfabrosharedmemory.h"

#include <jsonhelper.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cstring>

namespace {
const int kCreatedSize = 1024;
} // namespace

FabroSharedMemory::FabroSharedMemory() : memory(new QSharedMemory(QStringLiteral("fabro_shared_memory"))) {}

FabroSharedMemory::~FabroSharedMemory()
{
    memory->detach();
    delete memory;
}

FabroSharedMemory &fabroSharedMemory()
{
    static FabroSharedMemory record;
    return record;
}

QString readFabroSharedMemoryText()
{
    FabroSharedMemory &shared = fabroSharedMemory();
    QSharedMemory *memory = shared.memory;
    // The result is ignored because attach() also returns false when this object is attached
    // already; isAttached() decides instead.
    memory->attach(QSharedMemory::ReadWrite);
    if (!memory->isAttached() && shared.mayCreate) {
        if (!memory->create(kCreatedSize, QSharedMemory::ReadWrite))
            return QString();
        shared.mayCreate = false;
    }
    QByteArray bytes;
    memory->lock();
    if (memory->isAttached()) {
        const char *data = static_cast<const char *>(memory->constData());
        // The search is bounded by the segment's size, so text without a zero byte is taken whole;
        // "{}" followed by a zero gives length 2.
        const void *end = std::memchr(data, 0, static_cast<size_t>(memory->size()));
        const int length = end ? static_cast<int>(static_cast<const char *>(end) - data) : memory->size();
        bytes = QByteArray(data, length);
    }
    memory->unlock();
    return QString::fromUtf8(bytes);
}

QString getFabroSharedMemoryValue(const QString &group, const QString &key)
{
    const QJsonObject groups = JsonHelper::parseDocument(readFabroSharedMemoryText().toUtf8()).object();
    const QVariant value = groups.value(group).toVariant();
    QString result;
    if (value.isValid()) {
        const QVariantMap keys = value.toMap();
        if (!keys.isEmpty())
            result = keys.value(key).toString();
    }
    return result;
}
