// The resource service's numbers of its resource types.
// Thread-safety: the table is built once (thread-safe static), then only read.
#pragma once

#include <QString>

// The number of a resource-type text ("charts" 0, "font" 2, "icons" 3, ...;
// compared exactly), -1 for any other text.
int resTypeToEnum(const QString &resType);
