// A callback that travels with a QObject as its user data.
//
// A holder attaches an instance with QObject::setUserData(id, data) and takes it
// back with QObject::userData(id) and a dynamic_cast; the object deletes its
// user data when it is destroyed, and a holder that replaces or clears an entry
// deletes the old instance itself. Destroying the data destroys the function.
#pragma once

#include <QObject>

#include <functional>

namespace fabro {

class KAnsycTaskData : public QObjectUserData
{
public:
    explicit KAnsycTaskData(std::function<void()> fn);

    // Calls the stored function if it is set; does nothing otherwise.
    void run();

private:
    std::function<void()> m_fn;
};

} // namespace fabro
