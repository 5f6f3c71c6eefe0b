// The system's TCP connect for the gateway probe, through Boost.Asio so that one file serves
// both systems.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/gateway_probe.h"

namespace quorlin {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// Sorts by error code alone. A code not named here, a reset connection for instance, keeps its
// message but gets no kind chosen by this function.
Error connectError(const boost::system::error_code& ec) {
    if (ec == asio::error::connection_refused)
        return Error(ErrorKind::Refused, "connect: " + ec.message());
    if (ec == asio::error::host_not_found || ec == asio::error::host_unreachable ||
        ec == asio::error::network_unreachable)
        return Error(ErrorKind::NoHost, "connect: " + ec.message());
    return Error("connect: " + ec.message());
}

class AsioTcpConnector final : public TcpConnector {
  public:
    // The limit covers name lookup and connecting together, while the returned time covers
    // connecting only. The calling thread blocks until then.
    Result<std::chrono::microseconds> connect(const std::string& host, int port,
                                              std::chrono::milliseconds limit) override {
        asio::io_context context;
        tcp::resolver resolver(context);
        tcp::socket socket(context);
        std::optional<boost::system::error_code> outcome;
        SteadyClock::time_point started{};
        SteadyClock::time_point ended{};
        // The handlers capture locals by reference, which holds because they run only inside
        // run_for below, on this thread.
        resolver.async_resolve(
            host, std::to_string(port), [&](const auto& resolved, const auto& results) {
                if (resolved) {
                    outcome = resolved;
                    return;
                }
                // Started after the lookup, so slow DNS does not inflate the result. If the name
                // has several addresses, time spent on ones that failed first still counts.
                started = SteadyClock::now();
                asio::async_connect(socket, results, [&](const auto& connected, const auto&) {
                    ended = SteadyClock::now();
                    outcome = connected;
                });
            });
        // Returns early once no work is left, otherwise when the limit passes, with outcome still
        // empty.
        context.run_for(limit);
        if (!outcome)
            return Error(ErrorKind::TimedOut, "connect: no answer within the limit");
        if (*outcome)
            return connectError(*outcome);
        boost::system::error_code ignored;
        // The overload taking an error code does not throw, so a failed close cannot spoil a
        // successful measurement.
        socket.close(ignored);
        return std::chrono::duration_cast<std::chrono::microseconds>(ended - started);
    }
};

}  // namespace

TcpConnector& systemTcpConnector() {
    static AsioTcpConnector connector;
    return connector;
}

}  // namespace quorlin
