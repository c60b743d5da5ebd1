#include <gtest/gtest.h>

#include "khttpaccessencryptapicontent.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheEncryptedApiContentDeclaresNoMembers)
{
    expectMetaClassRow({&KHttpAccessEncryptApiContent::staticMetaObject, "KHttpAccessEncryptApiContent", "QObject", {}});
}

} // namespace
