#pragma once
// An engine over the fake packet devices, the recording network configuration and fake host facts,
// with short intervals, and a recorder for its disconnect callbacks and log lines.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_host_watcher.h"
#include "tests/fakes/fake_packet_device.h"
#include "tests/fakes/recording_netconfig.h"
#include "tests/fakes/test_wording.h"
#include "tunnel/engine.h"

namespace quorlin::test {

// Collects OnDisconnect calls; thread-safe.
class DisconnectRecorder {
  public:
    std::function<void(const Error&)> callback() {
        return [this](const Error& error) {
            std::lock_guard lock(mu_);
            messages_.push_back(error.message);
            changed_.notify_all();
        };
    }
    std::vector<std::string> waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mu_);
        return messages_;
    }

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;  // guarded by mu_
};

// Captures log lines while it lives.
class LogCapture {
  public:
    LogCapture() {
        setLogSink([this](const std::string& line) {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { setLogSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

  private:
    std::mutex mu_;
    std::vector<std::string> lines_;  // guarded by mu_
};

inline tunnel::Timing shortTiming() {
    tunnel::Timing timing;
    timing.pingInterval = std::chrono::milliseconds(40);
    timing.pingWriteDeadline = std::chrono::milliseconds(500);
    timing.writeStallLimit = std::chrono::milliseconds(500);
    timing.readWaitLimit = std::chrono::milliseconds(5);
    timing.handshakeLimit = std::chrono::milliseconds(2000);
    timing.indexLookupWait = std::chrono::milliseconds(1);
    return timing;
}

struct TestEngine {
    FakePacketDevices devices;
    RecordingNetConfig net;
    FakeHostInfo host;
    bool admin = true;
    DisconnectRecorder disconnects;
    tunnel::Timing timing = shortTiming();
    const tunnel::Wording* wording = &testWording();  // an app test may give the app's
    FakeHostWatcher hostWatcher;
    bool watchHost = false;  // set before get() for tunnels that hear hostWatcher's news
    // Set before get() for tunnels on a test's clock and keep-alive waits; none: the system's.
    Clock* clock = nullptr;
    tunnel::PingTimer* pingTimer = nullptr;
    std::unique_ptr<tunnel::Engine> engine;

    // Creates the engine on first use; call it once before starting threads that share it.
    tunnel::Engine& get() {
        if (!engine) {
            engine = std::make_unique<tunnel::Engine>(tunnel::EngineServices{
                &devices, &net, &host, clock, [this] { return admin; }, timing, wording,
                watchHost ? &hostWatcher : nullptr, pingTimer});
        }
        return *engine;
    }

    // A configuration that dials the test server at `httpBase` (none when empty) and reports
    // to `disconnects`.
    // The URL the app would give for the test device and its token ("secret token&more"):
    // http:// and https:// become ws:// and wss://, any other base stays.
    static std::string channelURL(const std::string& httpBase, const std::string& vip) {
        std::string base = httpBase;
        if (base.rfind("http://", 0) == 0)
            base = "ws://" + base.substr(7);
        else if (base.rfind("https://", 0) == 0)
            base = "wss://" + base.substr(8);
        return base + "/api/v1/client/tunnel-ws?vip=" + vip +
               "&uuid=UUID-504331-aa:bb:cc:dd:ee:01&token=secret+token%26more";
    }

    tunnel::Config config(const std::string& httpBase) {
        tunnel::Config cfg;
        cfg.address = "10.8.0.5";
        cfg.routes = {"10.20.0.0/16"};
        cfg.dataChannelURL = httpBase.empty() ? "" : channelURL(httpBase, "10.8.0.5");
        cfg.onDisconnect = disconnects.callback();
        return cfg;
    }
};

}  // namespace quorlin::test
