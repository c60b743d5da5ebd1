// The settings segment "fabro_shared_memory" that another module of the suite
// publishes for all processes: the UTF-8 text of one JSON object of groups, each
// an object of keys with values, ended by a zero byte. This module only reads
// it, and creates it empty (1024 zero bytes) once when no process holds it.
//
// The segment is Qt's shared memory; its own lock is held only while the bytes
// are copied out. Nothing is reported: a missing segment, invalid JSON, a group
// that is no object or a missing key all read as an empty text.
// Thread-safety: the UI thread.
#pragma once

#include <QSharedMemory>
#include <QString>

struct FabroSharedMemory
{
    FabroSharedMemory();
    // Detaches at the end of the process (or when the module goes).
    ~FabroSharedMemory();
    FabroSharedMemory(const FabroSharedMemory &) = delete;
    FabroSharedMemory &operator=(const FabroSharedMemory &) = delete;

    QSharedMemory *memory;
    // This process creates the segment at most once.
    bool mayCreate = true;
};

// The process-wide record, made on first use.
FabroSharedMemory &fabroSharedMemory();
// The segment's text up to its first zero byte (or its end); empty without segment.
QString readFabroSharedMemoryText();
// The value of `key` in `group` as text ("true", "1", ...); empty when absent.
QString getFabroSharedMemoryValue(const QString &group, const QString &key);
