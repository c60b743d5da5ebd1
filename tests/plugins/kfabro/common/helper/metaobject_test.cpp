#include <gtest/gtest.h>

#include "kfabrocommonhelper.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheCommonHelperDeclaresNoMembers)
{
    expectMetaClassRow({&KFabroCommonHelper::staticMetaObject, "KFabroCommonHelper", "QObject", {}});
}

} // namespace
