// Feeds a client's bytes to the tunnel service's framing and request decoder, and a service's
// bytes to the window's reply decoder: nothing crashes, and whatever a request is accepted
// with passes the field checks again after a round trip.

#include "fuzz/fuzz_support.h"
#include "service/config_fields.h"
#include "service/framing.h"
#include "service/messages.h"

using namespace quorlin;
using namespace quorlin::service;

namespace {

void checkAccepted(const tunnel::Config& cfg) {
    for (const std::string& route : cfg.routes)
        fuzz::require(isIPv4Prefix(route), "an accepted route is an IPv4 prefix");
    for (const std::string& server : cfg.dnsServers)
        fuzz::require(isIPv4Address(server), "an accepted DNS server is an IPv4 address");
    fuzz::require(cfg.interfaceName.empty() || isSafeInterfaceName(cfg.interfaceName),
                  "an accepted interface name is safe");
    fuzz::require(cfg.dataChannelURL.empty() || isDataChannelURL(cfg.dataChannelURL),
                  "an accepted URL is ws:// or wss://");
    auto again = decodeRequest(encodeRequest(Request{RequestKind::Start, cfg}));
    fuzz::require(again.ok(), "an accepted configuration is accepted again");
    fuzz::require(again->config.routes == cfg.routes, "routes survive a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::textOf(data, size);
    FrameReader reader;
    reader.append(bytes);
    for (int frames = 0; frames < 64; ++frames) {
        auto body = reader.next();
        if (!body || !*body)
            break;
        fuzz::require((*body)->size() <= kMaxMessageBytes, "a frame is within the limit");
        auto request = decodeRequest(**body);
        if (request && request->kind == RequestKind::Start)
            checkAccepted(request->config);
        (void)decodeReply(**body);
    }
    // The whole input as one body, as a reply would come.
    (void)decodeRequest(bytes);
    (void)decodeReply(bytes);
    return 0;
}
