#include "app/auto_connect.h"

#include "app/messages.h"
#include "app/result_map.h"

namespace quorlin {
namespace {

Json notAttempted(const char* why) {
    return Json{{"attempted", false}, {"message", why}, {"login", nullptr}, {"gateway", nullptr}};
}

// A sign-in that is complete; one that names a further step is not.
bool signedIn(const Json& login) {
    return isTrueFlag(login, "success");
}

}  // namespace

Json AutoConnector::run() {
    ClientLocalConfig settings = settings_.get();
    if (!settings.autoConnect)
        return notAttempted(kAutoConnectOffMessage);
    if (!settings.rememberPassword || settings.savedUsername.empty() ||
        settings.savedPassword.empty())
        return notAttempted(kAutoConnectNoAccountMessage);
    // A page that loads again (or a second window) does not sign in behind the user's back.
    if (ran_.exchange(true))
        return notAttempted(kAutoConnectDoneMessage);

    Json login = signIn_.login(settings.savedUsername, settings.savedPassword, "", "", "");
    Json gateway = signedIn(login) ? lastGateway_.pick(listGateways_()) : Json();
    return Json{{"attempted", true},
                {"message", nonEmptyText(login, "message")},
                {"login", login},
                {"gateway", gateway}};
}

}  // namespace quorlin
