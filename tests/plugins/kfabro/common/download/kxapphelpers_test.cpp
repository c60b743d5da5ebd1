#include <gtest/gtest.h>

#include "kxapphelpers.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxdocument.h>

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

namespace {

TEST(VariantToJson, WritesCompactJson)
{
    const QVariantMap map{{QStringLiteral("src"), QStringLiteral("commonweb")},
                          {QStringLiteral("count"), 2},
                          {QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}}};
    EXPECT_EQ(variantToJson(map), QByteArray(R"({"count":2,"list":[1,"a"],"src":"commonweb"})"));
    EXPECT_EQ(variantToJson(QVariantList{true, 1.5}), QByteArray("[true,1.5]"));
    EXPECT_EQ(variantToJson(QVariantMap()), QByteArray("{}"));
    EXPECT_TRUE(variantToJson(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(variantToJson(QVariant()).isEmpty());
}

TEST(ApplicationTests, CompareTheApplicationNameIgnoringCase)
{
    struct Case
    {
        const char *name;
        bool zolq, vyp, qir;
    };
    const Case cases[] = {{"zolq", true, false, false}, {"VYP", false, true, false}, {"Qir", false, false, true},
                          {"zolqx", false, false, false}, {"", false, false, false}};
    for (const Case &c : cases) {
        QCoreApplication::setApplicationName(QLatin1String(c.name));
        EXPECT_EQ(isZolqApp(), c.zolq) << c.name;
        EXPECT_EQ(isVypApp(), c.vyp) << c.name;
        EXPECT_EQ(isQirApp(), c.qir) << c.name;
    }
}

TEST(ActiveDocument, IsTheCoreApplicationsCurrentDocument)
{
    EXPECT_EQ(activeDocument(), nullptr);
    KCoreApplication app;
    EXPECT_EQ(activeDocument(), nullptr);
    KxDocument *document = khost::control::openDocument(QStringLiteral("a.docx"));
    EXPECT_EQ(activeDocument(), document);
    khost::control::closeDocument(document);
    EXPECT_EQ(activeDocument(), nullptr);
}

TEST(DocCustomProperty, GoesToTheHelperOfTheRunningApplicationOnly)
{
    KCoreApplication app;
    KxDocument *document = khost::control::openDocument(QStringLiteral("a.docx"));
    QString out = QStringLiteral("untouched");

    QCoreApplication::setApplicationName(QStringLiteral("other"));
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1); // no helper yet
    EXPECT_EQ(out, QStringLiteral("untouched"));

    fabro::detail::setDocCustomPropertyReader(QStringLiteral("vyp"), [](KxDocument *, const QString &, QString &value) {
        value = QStringLiteral("from vyp");
        return 0;
    });
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
    QCoreApplication::setApplicationName(QStringLiteral("Vyp"));
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 0);
    EXPECT_EQ(out, QStringLiteral("from vyp"));
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("vyp"), nullptr);
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
}

} // namespace
