#include <gtest/gtest.h>

#include "kfabroformdata.h"

#include <QUrlQuery>

namespace {

TEST(FormData, ValuesWithDelimitersArriveIntact)
{
    const QByteArray body = encodeFormFields({{QStringLiteral("sid"), QStringLiteral("a&b=c")},
                                              {QStringLiteral("plus"), QStringLiteral("1+1 %")},
                                              {QStringLiteral("name"), QStringLiteral("\u4e2d")},
                                              {QStringLiteral("empty"), QString()}});
    EXPECT_EQ(body, QByteArray("sid=a%26b%3Dc&plus=1%2B1%20%25&name=%E4%B8%AD&empty="));
    // Read back as a form reader would.
    QUrlQuery query(QString::fromLatin1(body));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("sid"), QUrl::FullyDecoded), QStringLiteral("a&b=c"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("plus"), QUrl::FullyDecoded), QStringLiteral("1+1 %"));
    EXPECT_TRUE(encodeFormFields({}).isEmpty());
}

} // namespace
