/*
 * Checks that hasNetAdminCapability decides by the CapEff line of a process status text alone, and
 * answers false when that line is absent or holds no hexadecimal number.
 */
#include <gtest/gtest.h>

#include "platform/privileges.h"

namespace quorlin {
namespace {

struct CapCase {
    const char* name;
    const char* status;
    bool expected;
};

class NetAdmin : public ::testing::TestWithParam<CapCase> {};

TEST_P(NetAdmin, ReadsTheEffectiveSet) {
    EXPECT_EQ(hasNetAdminCapability(GetParam().status), GetParam().expected);
}

// The mask 0x1000 is bit 12, CAP_NET_ADMIN; 0x2800 sets only bits 11 and 13, one on each side of
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetAdmin,
    ::testing::Values(
        CapCase{"OnlyNetAdmin",
                "Name:\tquorlin\nCapPrm:\t0000000000001000\nCapEff:\t0000000000001000\n", true},
        CapCase{"FullSet", "CapEff:\t000001ffffffffff\n", true},
        CapCase{"PermittedButNotEffective",
                "CapPrm:\t0000000000001000\nCapEff:\t0000000000000000\n", false},
        CapCase{"NeighbourBitsOnly", "CapEff:\t0000000000002800\n", false},
        CapCase{"NoCapLine", "Name:\tquorlin\n", false},
        CapCase{"Garbage", "CapEff:\tzz\n", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorlin
