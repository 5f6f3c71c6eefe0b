/*
 * Checks how openFileFilterList packs name and pattern pairs into the single string that Windows
 * file dialogs read: each field ends with a NUL, and one more NUL ends the list.
 */
#include <gtest/gtest.h>

#include "shell/file_dialog_filter.h"

namespace quorlin {
namespace {

using namespace std::string_literals;

struct FilterCase {
    const char* name;
    std::vector<FileFilter> filters;
    // Holds NULs in its middle, so the cases build it with the s suffix. A plain literal would be
    // cut at its first NUL on conversion.
    std::string expected;
};

class OpenFileFilterList : public ::testing::TestWithParam<FilterCase> {};

TEST_P(OpenFileFilterList, PairsEndWithADoubleNul) {
    EXPECT_EQ(openFileFilterList(GetParam().filters), GetParam().expected);
}

// A list that ends up with no pairs gives an empty string, not a lone pair of NULs. A filter
// without a pattern is dropped, one without a name shows its pattern instead, and a NUL inside a
// field ends that field early: "Pro\0files" becomes "Pro".
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileFilterList,
    ::testing::Values(
        FilterCase{"None", {}, ""},
        FilterCase{"One",
                   {{"Quorlin 证书文件 (*.quorlin)", "*.quorlin"}},
                   "Quorlin 证书文件 (*.quorlin)\0*.quorlin\0\0"s},
        FilterCase{"TwoInOrder",
                   {{"Profiles", "*.quorlin"}, {"All files", "*.*"}},
                   "Profiles\0*.quorlin\0All files\0*.*\0\0"s},
        FilterCase{"SeveralPatternsInOne", {{"Text", "*.txt;*.log"}}, "Text\0*.txt;*.log\0\0"s},
        FilterCase{"NoNameShowsThePattern", {{"", "*.json"}}, "*.json\0*.json\0\0"s},
        FilterCase{"NoPatternIsLeftOut",
                   {{"Nothing", ""}, {"Profiles", "*.quorlin"}},
                   "Profiles\0*.quorlin\0\0"s},
        FilterCase{"OnlyPatternlessFilters", {{"Nothing", ""}}, ""},
        FilterCase{"NulInsideAFieldCutsIt",
                   {{"Pro\0files"s, "*.quorlin\0*.exe"s}},
                   "Pro\0*.quorlin\0\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
