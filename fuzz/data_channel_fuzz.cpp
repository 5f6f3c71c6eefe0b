// Plays a hostile gateway on the data channel. The first input byte picks what the rest is:
// even, the frames that follow a correct upgrade answer; odd, the gateway's whole answer to
// the upgrade request (status line, headers and whatever comes after). The client dials over
// loopback and reads messages until the channel fails, as the relay does.

#include "fuzz/fuzz_support.h"
#include "fuzz/loopback_gateway.h"
#include "tunnel/data_channel.h"

using namespace quorlin;

namespace {

constexpr auto kHandshakeLimit = std::chrono::milliseconds(2000);
constexpr int kMaxMessages = 10000;  // far more than the input can hold

void readUntilFailure(tunnel::DataChannel& channel) {
    for (int i = 0; i < kMaxMessages; ++i) {
        auto message = channel.readMessage();
        if (!message)
            return;
        fuzz::require(message->size <= tunnel::kMaxMessageBytes, "messages stay within the limit");
        fuzz::require(message->size == 0 || message->data != nullptr, "a message has its bytes");
    }
    fuzz::require(false, "the channel fails once the gateway has closed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::LoopbackGateway gateway;
    if (size == 0)
        return 0;
    bool upgrade = (data[0] & 1) == 0;
    gateway.serveNext(upgrade, std::string(fuzz::textOf(data + 1, size - 1)));
    std::string url = "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/ws?vip=10.8.0.5";
    tunnel::DialFailure failure;
    auto channel = tunnel::DataChannel::dial(url, kHandshakeLimit, &failure);
    if (channel) {
        readUntilFailure(**channel);
        channel->reset();
    }
    gateway.waitServed();
    return 0;
}
