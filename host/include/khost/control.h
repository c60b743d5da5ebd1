// Control interface of the host stand-ins, for tests and the host program.
// Module code never calls it. Each service's part lives beside its stand-ins;
// this header gathers them for the users of the whole host.
#pragma once

#include <khost/control/app.h>
#include <khost/control/base.h>
#include <khost/control/bridge.h>
#include <khost/control/cloud.h>
#include <khost/control/settings.h>
// The document model is a library beside the host's services: its part is
// gathered where it is linked.
#if __has_include(<khost/control/document.h>)
#include <khost/control/document.h>
#endif
