#pragma once

#include <QtGlobal>

// Classes of the skin library are exported; everything else stays hidden.
#if defined(KSKIN_BUILD_LIBRARY)
#define KSKIN_EXPORT Q_DECL_EXPORT
#else
#define KSKIN_EXPORT Q_DECL_IMPORT
#endif
