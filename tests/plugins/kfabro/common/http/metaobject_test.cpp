#include <gtest/gtest.h>

#include "kfabrocommonhttpaccess.h"
#include "testsupport.h"

#include <metaobjectrows.h>

#include <QMetaType>
#include <QTimer>

namespace {

TEST(MetaObject, TheHttpAccessMatchesItsRow)
{
    expectMetaClassRow({&KFabroCommonHttpAccess::staticMetaObject,
                        "KFabroCommonHttpAccess",
                        "QObject",
                        {{MetaSignal, MetaPublic, "done(KFabroCommonHttpAccess*)", "self"},
                         {MetaSlot, MetaPrivate, "onDone()", ""},
                         {MetaSlot, MetaPrivate, "onError(QNetworkReply::NetworkError)", ""},
                         {MetaSlot, MetaPrivate, "onTimeout()", ""}}});
}

// The pointer type is the meta-object code's own to register: the caller of a
// queued connection does nothing for it, by pointer or by text.
TEST(MetaObject, AQueuedConnectionCarriesTheAccessPointerWithoutRegistration)
{
    KFabroCommonHttpAccess access(nullptr, QStringLiteral("cb"), QStringLiteral("json"), 1000);
    // The text form first, before the pointer form registers the type by its own way.
    // A timer's start() is the receiving slot; its time-out is the mark.
    QTimer byText;
    byText.setSingleShot(true);
    byText.setInterval(0);
    bool reachedByText = false;
    QObject::connect(&byText, &QTimer::timeout, [&] { reachedByText = true; });
    ASSERT_TRUE(QObject::connect(&access, SIGNAL(done(KFabroCommonHttpAccess*)), &byText, SLOT(start()),
                                 Qt::QueuedConnection));
    QObject receiver;
    KFabroCommonHttpAccess *delivered = nullptr;
    QObject::connect(&access, &KFabroCommonHttpAccess::done, &receiver,
                     [&](KFabroCommonHttpAccess *self) { delivered = self; }, Qt::QueuedConnection);
    emit access.done(&access);
    EXPECT_EQ(delivered, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delivered != nullptr && reachedByText; }));
    EXPECT_EQ(delivered, &access);
    EXPECT_EQ(QMetaType::type("KFabroCommonHttpAccess*"), qMetaTypeId<KFabroCommonHttpAccess *>());
}

TEST(MetaObject, AnAccessRegistersTheNetworkErrorByName)
{
    KFabroCommonHttpAccess access(nullptr, QString(), QString(), 1000);
    const int byName = QMetaType::type("QNetworkReply::NetworkError");
    EXPECT_NE(byName, int(QMetaType::UnknownType));
    EXPECT_EQ(byName, qMetaTypeId<QNetworkReply::NetworkError>());
}

} // namespace
