/*
 * Runs the JSON reader over a table of texts, each with a rule for what may follow the first value
 * and the result expected. Small builders make texts and values of a chosen depth, so the nesting
 * limit can be tested exactly at its edge and far beyond it.
 */
#include "app/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlin {
namespace {

std::string nestedArrays(size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Two levels give {"k":{"k":1}}; the innermost number adds no level of its own.
std::string nestedObjects(size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i)
        text += R"({"k":)";
    return text + "1" + std::string(levels, '}');
}

// An empty value means that the text must be refused.
struct ParseCase {
    const char* name;
    std::string text;
    AfterValue after;
    std::optional<Json> value;
};

class JsonText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonText, ReadsOneValueWithinTheDepthLimit) {
    EXPECT_EQ(parseJsonText(GetParam().text, GetParam().after), GetParam().value);
}

// Built without the reader, so the expected value does not depend on the code under test. With 3
// levels the loop runs twice and gives [[[]]]. The pointer stays valid because a parent array is
// not touched again once the walk has moved into its child.
Json arraysNested(size_t levels) {
    Json root = Json::array();
    Json* at = &root;
    for (size_t i = 1; i < levels; ++i) {
        at->push_back(Json::array());
        at = &at->back();
    }
    return root;
}

const AfterValue kStrict = AfterValue::NothingButSpace;
const AfterValue kFirst = AfterValue::Ignored;

// Exactly kMaxJsonDepth levels are accepted and one more is refused. When the rest is ignored,
// reading stops after the first value, so even 100000 levels behind "[1]" do no harm. The byte ff
// cannot occur in UTF-8, and 1e999 is too large for a double; both are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonText,
    ::testing::Values(
        ParseCase{"KeyOrderAndKindsKept", R"( {"b":1,"a":[true,null,-2,1.5,"x"]} )", kStrict,
                  Json::parse(R"({"b":1,"a":[true,null,-2,1.5,"x"]})")},
        ParseCase{"LastOfTwoEqualKeysWins", R"({"a":1,"a":2})", kStrict, Json{{"a", 2}}},
        ParseCase{"ArraysAtTheLimit", nestedArrays(kMaxJsonDepth), kStrict,
                  arraysNested(kMaxJsonDepth)},
        ParseCase{"ArraysOneLevelTooDeep", nestedArrays(kMaxJsonDepth + 1), kStrict, std::nullopt},
        ParseCase{"ObjectsOneLevelTooDeep", nestedObjects(kMaxJsonDepth + 1), kFirst, std::nullopt},
        ParseCase{"FarTooDeep", nestedArrays(100000), kFirst, std::nullopt},
        ParseCase{"TooDeepAfterTheFirstValueIsNotRead", "[1]" + nestedArrays(100000), kFirst,
                  Json::array({1})},
        ParseCase{"TrailingBytesRefusedWhenStrict", R"({"a":1} x)", kStrict, std::nullopt},
        ParseCase{"TrailingBytesIgnored", R"({"a":1} x)", kFirst, Json{{"a", 1}}},
        ParseCase{"SecondValueIgnored", R"([1][2])", kFirst, Json::array({1})},
        ParseCase{"Empty", "", kFirst, std::nullopt},
        ParseCase{"Unfinished", R"({"a":[1,)", kFirst, std::nullopt},
        ParseCase{"NotUtf8", "\"\xff\"", kFirst, std::nullopt},
        ParseCase{"NumberOverflow", "1e999", kFirst, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
