/*
 * Eight threads save different settings records through one App at the same time, 200 saves in
 * all. Once they have joined, the test checks that the settings file is one intact record, that it
 * agrees with the App's memory, and that a restarted App loads the same settings.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/app.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

TEST(ConfigConcurrency, ParallelSavesLeaveOneWholeRecord) {
    test::TestApp t;
    auto app = t.start();
    constexpr int kThreads = 8;
    constexpr int kSavesEach = 25;

    std::vector<std::thread> savers;
    for (int n = 0; n < kThreads; ++n) {
        savers.emplace_back([&, n] {
            ClientLocalConfig cfg;
            // Records of very different lengths make an interleaved write easy to see.
            cfg.serverURL = "http://server-" + std::string(static_cast<size_t>(n) * 97, 'x');
            cfg.savedUsername = "user-" + std::to_string(n);
            cfg.mtu = 1000 + n;
            cfg.rememberPassword = n % 2 == 0;
            cfg.savedPassword = "pw-" + std::to_string(n);
            for (int i = 0; i < kSavesEach; ++i)
                app->SaveClientConfig(cfg);
        });
    }
    for (auto& s : savers)
        s.join();

    // Parsing with exceptions off turns torn or mixed text into a discarded value, which the
    // assertion below reports.
    Json file = Json::parse(t.dir.read(kConfigFileName), nullptr, false);
    ASSERT_FALSE(file.is_discarded()) << "the file is not one JSON record";
    ClientLocalConfig inMemory = app->GetClientConfig();
    // The mtu tells which thread saved last: 1003 gives n = 3, so the file must then hold
    // "user-3".
    int n = static_cast<int>(inMemory.mtu - 1000);
    EXPECT_EQ(file["saved_username"], "user-" + std::to_string(n));
    EXPECT_EQ(file["server_url"], inMemory.serverURL);
    EXPECT_EQ(file["mtu"], inMemory.mtu);
    EXPECT_EQ(t.start()->GetClientConfig(), inMemory);
}

}  // namespace
}  // namespace quorlin
