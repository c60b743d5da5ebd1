/*
 * Checks that the promise's meta-object names QObject as its base class.
 */
#include <gtest/gtest.h>

#include "kpromise.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, ThePromiseDeclaresNoMembers)
{
    expectMetaClassRow({&fabro::KPromise::staticMetaObject, "fabro::KPromise", "QObject", {}});
}

} // namespace
