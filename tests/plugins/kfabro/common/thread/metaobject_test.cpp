#include <gtest/gtest.h>

#include "kthreadrunner.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheSingleSlotDeclaresItsTriggerProtected)
{
    expectMetaClassRow({&fabro::KFunctionSingleSlot::staticMetaObject, "fabro::KFunctionSingleSlot", "QObject",
                        {{MetaSlot, MetaProtected, "onTrigger()", ""}}});
}

} // namespace
