// Runs from a folder that holds no wintun.dll when the program starts. The engine is made
// first, as at the program's start; the stand-in library (tests/windows/fake_wintun.cpp) is
// then placed beside the executable, as bring-up's placement step puts the real one there.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "tests/fakes/fake_host.h"
#include "tests/fakes/recording_netconfig.h"
#include "tests/fakes/test_wording.h"
#include "tunnel/engine.h"

namespace quorlin::tunnel {
namespace {

namespace fs = std::filesystem;

fs::path executableFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

TEST(WintunLoading, AConnectAfterTheLibraryWasPlacedLoadsIt) {
    const fs::path beside = executableFolder() / "wintun.dll";
    ASSERT_FALSE(fs::exists(beside)) << "the run starts without the library";
    auto devices = makeSystemDeviceOpener();
    test::RecordingNetConfig net;
    test::FakeHostInfo host;
    Timing timing;
    timing.indexLookupWait = std::chrono::milliseconds(1);
    Engine engine(EngineServices{devices.get(), &net, &host, nullptr, [] { return true; }, timing,
                                 &test::testWording()});
    Config cfg;
    cfg.address = "10.8.0.5";

    auto before = engine.start(cfg);
    ASSERT_FALSE(before.ok());
    EXPECT_NE(before.error().message.find("wintun.dll could not be loaded"), std::string::npos)
        << before.error().message;

    fs::copy_file(QUORLIN_FAKE_WINTUN, beside);
    auto after = engine.start(cfg);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_NE(GetModuleHandleW(L"wintun.dll"), nullptr);
    EXPECT_TRUE(engine.stop().ok());

    // Loaded once, it serves every later connect.
    ASSERT_TRUE(engine.start(cfg).ok());
    EXPECT_TRUE(engine.stop().ok());
}

}  // namespace
}  // namespace quorlin::tunnel
