/*
 * Calls C++ methods by name with a JSON array of arguments and checks what gets through in each
 * direction. probeTable binds a Probe's methods; a call decodes the array into the parameters,
 * runs the method and encodes its result, while the Probe records what reached it. One group of
 * cases must be refused before the method runs, and the other tests settle how nulls, numbers at
 * the edge of the range, maps and lists are converted. The last test binds a real app instead and
 * checks its method names and the key order of its settings.
 */
#include <gtest/gtest.h>

#include "app/bound_methods.h"
#include "app/bound_table.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

// An object whose methods count their runs, to prove a refused call never runs.
struct Probe {
    int runs = 0;
    // Holds the argument as the method received it, so decoding can be checked apart from the
    // encoding of the result.
    Json lastMap;
    std::string text(std::string a, bool b) {
        ++runs;
        // Both arguments show in the result: "ok" with true gives "ok!", with false "ok?".
        return a + (b ? "!" : "?");
    }
    int64_t integer(int64_t n) {
        ++runs;
        return n;
    }
    Json map(Json m) {
        ++runs;
        lastMap = m;
        return m;
    }
    std::vector<Json> list(bool full) {
        ++runs;
        return full ? std::vector<Json>{Json::object()} : std::vector<Json>{};
    }
    void nothing(std::string) { ++runs; }
    int64_t settings(ClientLocalConfig c) {
        ++runs;
        return c.mtu;
    }
    // Returns a flag and not the map, so that a very deep argument does not also have to come back
    // as a result.
    bool deepMap(Json m) {
        ++runs;
        return m.is_object();
    }
};

struct RefusalCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* method;
    const char* args;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The entries work on the caller's Probe, not on a copy, so the Probe must outlive the table; the
// tests declare it first.
BoundTable probeTable(Probe& probe) {
    BoundTable table;
    table.bind("Text", probe, &Probe::text);
    table.bind("Integer", probe, &Probe::integer);
    table.bind("Map", probe, &Probe::map);
    table.bind("List", probe, &Probe::list);
    table.bind("Nothing", probe, &Probe::nothing);
    table.bind("Settings", probe, &Probe::settings);
    table.bind("DeepMap", probe, &Probe::deepMap);
    return table;
}

TEST_P(Refusal, ArgumentsThatDoNotDecodeNeverRunTheMethod) {
    Probe probe;
    BoundTable table = probeTable(probe);
    // The texts are all valid JSON, so a refusal comes from the table and not from the parser.
    auto result = table.call(GetParam().method, Json::parse(GetParam().args));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(probe.runs, 0);
}

// The number cases sit where a careless conversion would succeed: 9223372036854775808 is one more
// than INT64_MAX, 18446744073709551615 would wrap to -1, and 1e3 is whole in value but parsed as a
// floating-point number. The settings cases repeat this for fields inside an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"NumberForText", "Text", R"([5, true])"},
        RefusalCase{"TextForBoolean", "Text", R"(["a", "true"])"},
        RefusalCase{"TooFewArguments", "Text", R"(["a"])"},
        RefusalCase{"TooManyArguments", "Text", R"(["a", true, 1])"},
        RefusalCase{"NotAnArray", "Text", R"({"a": 1})"},
        RefusalCase{"FractionForInteger", "Integer", R"([443.5])"},
        RefusalCase{"TextForInteger", "Integer", R"(["443"])"},
        RefusalCase{"ListForMap", "Map", R"([[1, 2]])"},
        RefusalCase{"TwoTo64MinusOneForInteger", "Integer", R"([18446744073709551615])"},
        RefusalCase{"TwoTo63ForInteger", "Integer", R"([9223372036854775808])"},
        RefusalCase{"ExponentForInteger", "Integer", R"([1e3])"},
        RefusalCase{"MtuOfTwoTo64MinusOne", "Settings", R"([{"mtu": 18446744073709551615}])"},
        RefusalCase{"KeepAliveOfTwoTo63", "Settings",
                    R"([{"keepalive_sec": 9223372036854775808}])"},
        RefusalCase{"MtuWithFraction", "Settings", R"([{"mtu": 1400.5}])"},
        RefusalCase{"UnknownMethod", "Missing", R"([])"}),
    [](const auto& info) { return info.param.name; });

TEST(BoundTable, DecodesAndEncodes) {
    Probe probe;
    BoundTable table = probeTable(probe);
    EXPECT_EQ(*table.call("Text", Json::parse(R"(["ok", true])")), "ok!");
    // A null argument decodes to the empty value of its type, here "" and false, so the method
    // runs and returns "" + "?".
    EXPECT_EQ(*table.call("Text", Json::parse(R"([null, null])")), "?");
    EXPECT_EQ(*table.call("Integer", Json::parse("[8443]")), 8443);
    EXPECT_TRUE(table.call("Nothing", Json::parse(R"(["x"])"))->is_null());
}

TEST(BoundTable, WholeNumbersAtTheEdgesOfTheRangeDecode) {
    Probe probe;
    BoundTable table = probeTable(probe);
    EXPECT_EQ(*table.call("Integer", Json::parse("[9223372036854775807]")), INT64_MAX);
    EXPECT_EQ(*table.call("Integer", Json::parse("[-9223372036854775808]")), INT64_MIN);
    // Integer fields inside the settings take the same range as a plain integer argument.
    EXPECT_EQ(*table.call("Settings", Json::parse(R"([{"mtu": 9223372036854775807}])")), INT64_MAX);
    // A key the settings do not have is ignored, whatever its number.
    EXPECT_EQ(
        *table.call("Settings", Json::parse(R"([{"mtu": 1400, "other": 18446744073709551615}])")),
        1400);
}

TEST(BoundTable, AMapNestedFarDeeperThanAnyPageSendsIsCopiedWithoutRecursion) {
    Probe probe;
    BoundTable table = probeTable(probe);
    Json args = Json::array();
    args.push_back(Json::object());
    // The pointer stays valid because args gets no further elements once it is taken.
    Json* at = &args[0];
    for (int i = 0; i < 200000; ++i) {
        (*at)["k"] = Json::array({1, Json::object()});
        // Steps into the object at index 1 of the new array. Each pass adds two levels, an object
        // and an array, so the argument ends about 400000 levels deep, where one stack frame per
        // level could exhaust the stack.
        at = &(*at)["k"][1];
    }
    EXPECT_EQ(*table.call("DeepMap", args), true);
    EXPECT_EQ(probe.runs, 1);
}

TEST(BoundTable, MapNumbersArriveAsDoublesAndAbsentMapsAsNull) {
    Probe probe;
    BoundTable table = probeTable(probe);
    auto echoed = table.call("Map", Json::parse(R"([{"listen_port": 51820, "n": {"k": [1]}}])"));
    ASSERT_TRUE(echoed.ok());
    // 51820 was parsed as an integer and reaches the method as a double; the next line shows the
    // same for a number in a list inside a nested map.
    EXPECT_TRUE(probe.lastMap["listen_port"].is_number_float());
    EXPECT_TRUE(probe.lastMap["n"]["k"][0].is_number_float());
    EXPECT_TRUE(table.call("Map", Json::parse("[null]"))->is_null());
}

TEST(BoundTable, EmptyListCrossesAsNull) {
    Probe probe;
    BoundTable table = probeTable(probe);
    // An empty vector is encoded as null, not as [], so the receiver must accept null for a list.
    EXPECT_TRUE(table.call("List", Json::parse("[false]"))->is_null());
    EXPECT_TRUE(table.call("List", Json::parse("[true]"))->is_array());
}

TEST(BoundApp, BindsTheCoreMethods) {
    test::TestApp t;
    auto app = t.start();
    BoundTable table = bindApp(*app);
    for (const char* name : {"CheckPrivileges", "CopyToClipboard", "GetClientConfig",
                             "GetSystemInfo", "OpenURL", "SaveClientConfig"}) {
        EXPECT_TRUE(table.has(name)) << name;
    }
    auto cfg = table.call("GetClientConfig", Json::array());
    ASSERT_TRUE(cfg.ok());
    std::vector<std::string> keys;
    for (const auto& [key, value] : cfg->items())
        keys.push_back(key);
    // Comparing vectors checks the order as well as the names, so a key that is added, dropped or
    // moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "server_url", "auto_connect", "start_on_boot", "routing_mode",
                        "protocol_kernel", "mtu", "keepalive_sec", "device_uuid", "saved_username",
                        "remember_password", "saved_password", "active_profile"}));
}

}  // namespace
}  // namespace quorlin
