#pragma once

#include <skin/kskinoption.h>

// The option root as a program builds it: the five objects as children, and
// built-in values that every theme starts from.
namespace skintest {

class TestOptionRoot : public skin::KSkinOptionRoot
{
public:
    TestOptionRoot();

    void resetOptions() override;

    int resetCount = 0;
};

} // namespace skintest
