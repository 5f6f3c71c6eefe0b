#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/recording_processes.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

void leaveAdapterAndRoutes(test::RecordingProcesses& processes) {
    processes.answers["ip -o link show dev Quorlin"] = {0, "7: Quorlin: <POINTOPOINT,UP> ...\n"};
    processes.answers["ip link delete dev Quorlin"] = {0, ""};
    processes.answers["ip -4 route show table all proto 81"] = {
        0, "198.51.100.7 via 192.168.1.1 dev eth0 metric 1\n"};
    processes.answers["ip -4 route flush table all proto 81"] = {0, ""};
}

TEST(AppLeftovers, TheInProcessEngineStartsFromACleanHost) {
    test::RecordingProcesses processes;
    leaveAdapterAndRoutes(processes);
    test::TestApp t;
    t.leftoverTools = &processes;
    auto app = t.start();
    EXPECT_THAT(processes.commands(), Contains("ip link delete dev Quorlin"));
    EXPECT_THAT(processes.commands(), Contains("ip -4 route flush table all proto 81"));
}

// The service's tunnel may belong to another window; without rights nothing could be removed.
struct Untouched {
    const char* rightsSource;
    bool admin;
};

class AppLeftoversUntouched : public ::testing::TestWithParam<Untouched> {};

TEST_P(AppLeftoversUntouched, NothingIsRun) {
    test::RecordingProcesses processes;
    leaveAdapterAndRoutes(processes);
    test::TestApp t;
    t.leftoverTools = &processes;
    t.rightsSource = GetParam().rightsSource;
    t.admin = GetParam().admin;
    auto app = t.start();
    EXPECT_THAT(processes.commands(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AppLeftoversUntouched,
                         ::testing::Values(Untouched{"service", true},
                                           Untouched{"process", false}));

}  // namespace
}  // namespace quorlin
