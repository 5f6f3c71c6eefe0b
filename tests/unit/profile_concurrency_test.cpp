#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "app/app.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

// Selections, imports and listings from several page calls at once leave the settings in
// memory and on disk naming one of the profiles, with that profile's server and user.
TEST(ProfileConcurrency, ParallelSelectionsAndImportsLeaveOneWholeRecord) {
    test::TestApp t;
    test::TempDir source;
    const std::set<std::string> names = {"a.quorlin", "b.quorlin", "c.quorlin"};
    for (const auto& name : names) {
        std::string stem = name.substr(0, 1);
        std::string text = "[client]\nusername = user-" + stem +
                           "\n[controlplane]\nserver_url = https://" + stem + ".example\n";
        if (name == "c.quorlin") {
            source.write(name, text);
        } else {
            t.dir.write("profiles/" + name, text);
        }
    }
    t.desktop.dialogAnswer = source.file("c.quorlin");
    // An active profile from the start: every save is then a whole selection.
    t.dir.write(kConfigFileName, R"({"active_profile": "a.quorlin"})");
    auto app = t.start();
    app->startup(&t.desktop);
    constexpr int kRounds = 20;

    std::vector<std::thread> callers;
    callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            app->SelectProfile("a.quorlin");
    });
    callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            app->SelectProfile("b.quorlin");
    });
    callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            app->ImportProfileDialog();
    });
    callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
            app->GetProfiles();
    });
    for (auto& c : callers)
        c.join();

    ClientLocalConfig cfg = app->GetClientConfig();
    ASSERT_EQ(names.count(cfg.activeProfile), 1u) << cfg.activeProfile;
    std::string stem = cfg.activeProfile.substr(0, 1);
    EXPECT_EQ(cfg.serverURL, "https://" + stem + ".example");
    EXPECT_EQ(cfg.savedUsername, "user-" + stem);
    EXPECT_EQ(t.start()->GetClientConfig(), cfg) << "the file holds the record memory holds";
}

}  // namespace
}  // namespace quorlin
