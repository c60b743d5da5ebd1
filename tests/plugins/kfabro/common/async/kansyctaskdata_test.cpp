#include <gtest/gtest.h>

#include "kansyctaskdata.h"

#include <QObject>

#include <memory>

namespace {

TEST(KAnsycTaskData, RunCallsTheStoredFunctionWhenSet)
{
    int runs = 0;
    fabro::KAnsycTaskData data([&] { ++runs; });
    data.run();
    data.run();
    EXPECT_EQ(runs, 2);
    fabro::KAnsycTaskData empty{std::function<void()>()};
    empty.run(); // nothing to call
}

TEST(KAnsycTaskData, TravelsWithItsObjectAndDiesWithIt)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const uint id = QObject::registerUserData();
    auto *holder = new QObject;
    holder->setUserData(id, new fabro::KAnsycTaskData([token] { ++*token; }));
    token.reset();
    auto *data = dynamic_cast<fabro::KAnsycTaskData *>(holder->userData(id));
    QT_WARNING_POP
    ASSERT_NE(data, nullptr);
    data->run();
    EXPECT_EQ(*watch.lock(), 1);
    delete holder;
    EXPECT_TRUE(watch.expired());
}

} // namespace
