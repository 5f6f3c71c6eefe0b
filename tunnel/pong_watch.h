#pragma once
// Waits for the pong of one check ping: the link check after a network change or a wake from
// sleep. The reader thread hands it every pong; the checking thread waits for the one whose
// payload is its own. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace quorlin::tunnel {

enum class PongOutcome {
    Answered,   // the pong came within the limit
    Missed,     // it did not: the link is lost
    Cancelled,  // the tunnel is closing; the outcome means nothing
};

class PongWatch {
  public:
    // Starts waiting for the pong that echoes `payload` (any earlier wait is forgotten). Call
    // before the ping goes out, so that a quick pong is not missed.
    void expect(std::string_view payload);
    // Every pong the channel reads, whoever sent its ping.
    void pongReceived(std::string_view payload);
    // Waits up to `limit` for the expected pong.
    PongOutcome waitFor(std::chrono::milliseconds limit);
    // Ends the current and every later wait with Cancelled.
    void cancel();

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::string expected_;   // guarded by mu_, like the flags below
    bool waiting_ = false;   // a payload is expected
    bool answered_ = false;  // its pong came
    bool cancelled_ = false;
};

}  // namespace quorlin::tunnel
