#include "metaobjectrows.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaProperty>

namespace {

std::vector<MetaMember> ownMembers(const QMetaObject *meta)
{
    std::vector<MetaMember> members;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        members.push_back({method.methodType(), method.access(), method.methodSignature().toStdString(),
                           method.parameterNames().join(',').toStdString()});
    }
    return members;
}

std::vector<std::string> ownProperties(const QMetaObject *meta)
{
    std::vector<std::string> names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names.emplace_back(meta->property(i).name());
    return names;
}

std::vector<std::string> ownEnumerators(const QMetaObject *meta)
{
    std::vector<std::string> names;
    for (int i = meta->enumeratorOffset(); i < meta->enumeratorCount(); ++i)
        names.emplace_back(meta->enumerator(i).name());
    return names;
}

} // namespace

void expectMetaClassRow(const MetaClassRow &row)
{
    SCOPED_TRACE(row.className);
    ASSERT_NE(row.meta, nullptr);
    EXPECT_EQ(row.meta->className(), row.className);
    ASSERT_NE(row.meta->superClass(), nullptr);
    EXPECT_EQ(row.meta->superClass()->className(), row.baseName);
    const std::vector<MetaMember> actual = ownMembers(row.meta);
    ASSERT_EQ(actual.size(), row.members.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const MetaMember &expected = row.members[i];
        EXPECT_EQ(actual[i].type, expected.type) << expected.signature;
        EXPECT_EQ(actual[i].access, expected.access) << expected.signature;
        EXPECT_EQ(actual[i].signature, expected.signature);
        EXPECT_EQ(actual[i].argumentNames, expected.argumentNames) << expected.signature;
    }
    EXPECT_EQ(ownProperties(row.meta), row.properties);
    EXPECT_EQ(ownEnumerators(row.meta), row.enumerators);
}
