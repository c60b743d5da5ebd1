/*
 * Adapts the login manager's string-named slot to a plain callback: each connection gets a relay
 * object, which holds the function and is the receiver the manager is given.
 */
#include "kxloginstatus.h"

#include "kfabrologinmanager.h"

namespace clpbrd {

namespace {

// Its receiver's child: it goes with the receiver, and with it the connection.
class LoginStatusRelay : public QObject
{
    Q_OBJECT
public:
    LoginStatusRelay(QObject *receiver, std::function<void()> onChange)
        : QObject(receiver), m_onChange(std::move(onChange))
    {
    }

public slots:
    void onLoginStatusChanged()
    {
        // Calling an empty std::function would throw, so one without a target is ignored.
        if (m_onChange)
            m_onChange();
    }

private:
    std::function<void()> m_onChange;
};

} // namespace

bool connectLoginStatusChanged(QObject *receiver, std::function<void()> onChange)
{
    if (!receiver)
        return false;
    auto *relay = new LoginStatusRelay(receiver, std::move(onChange));
    if (KFabroLoginManager::connectLoginStatusChanged(relay, SLOT(onLoginStatusChanged())))
        return true;
    // A refused connection must not leave its relay behind as the receiver's child.
    delete relay;
    return false;
}

} // namespace clpbrd

#include "kxloginstatus.moc"
