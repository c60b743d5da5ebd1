/*
 * Checks the class name, the base class and the protected slot in the login manager's meta-object.
 */
#include <gtest/gtest.h>

#include "kfabrologinmanager.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheLoginManagerDeclaresItsProtectedSlot)
{
    expectMetaClassRow({&KFabroLoginManager::staticMetaObject, "KFabroLoginManager", "QObject",
                        {{MetaSlot, MetaProtected, "onLoginInfoChanged()", ""}}});
}

} // namespace
