#include "kansyctaskdata.h"

namespace fabro {

KAnsycTaskData::KAnsycTaskData(std::function<void()> fn) : m_fn(std::move(fn)) {}

void KAnsycTaskData::run()
{
    if (m_fn)
        m_fn();
}

} // namespace fabro
