/*
 * Compares the requester's Qt meta-object with the row of signals and slots expected of it, and
 * checks that its error record can be looked up by type name.
 */
#include <gtest/gtest.h>

#include "kfabrorequester.h"

#include <metaobjectrows.h>

#include <QMetaType>

namespace {

TEST(MetaObject, TheRequesterMatchesItsRow)
{
    expectMetaClassRow({&KFabroRequester::staticMetaObject,
                        "KFabroRequester",
                        "QObject",
                        {{MetaSignal, MetaPublic, "onSuccess(QByteArray)", ""},
                         {MetaSignal, MetaPublic, "onError(KFabroRequestErrorInfo)", ""},
                         {MetaSlot, MetaPrivate, "onHttpAccessDone(KFabroCommonHttpAccess*)", "httpAccess"}}});
}

TEST(MetaObject, ARequesterRegistersItsErrorRecordByName)
{
    // The object is not used afterwards: the registration is expected as an effect of its
    // constructor.
    KFabroRequester requester(nullptr, {}, QStringLiteral("plugin"), QStringLiteral("1.0"), 0, 0);
    EXPECT_EQ(QMetaType::type("KFabroRequestErrorInfo"), qMetaTypeId<KFabroRequestErrorInfo>());
}

} // namespace
