// The manager of the program: the process-wide configuration and the steady clock.
#include "config/PeerConfigManager.h"
#include "xmpp/AccountManagerGlooxImpl.h"

AccountManager* CreateAccountManager(AccountManagerCallbacks* callbacks)
{
    static const SteadyTickClock clock;
    return CreateAccountManager(*TheConfig, callbacks, clock).release();
}
