// A burst of notifications becomes one reaction: after a quiet spell, or at the latest a bound
// after the burst began, and once only.

#include <gtest/gtest.h>

#include "tunnel/change_debounce.h"

namespace quorlin::test {
namespace {

using std::chrono::milliseconds;
using tunnel::ChangeDebounce;

// Feeds the debounce made-up time points, so no test sleeps or depends on the real clock. Each
// parameterised case gives its notes in order, then probes the due time from both sides: one
// millisecond before, and the moment itself. Taking the burst clears it, and the last test builds
// on that with a note that begins a new one.
const ChangeDebounce::time_point kStart{std::chrono::seconds(1000)};

ChangeDebounce::time_point at(int ms) {
    return kStart + milliseconds(ms);
}

struct DebounceCase {
    const char* name;
    std::vector<int> notes;  // ms after the start
    // The earlier of the last note plus 200 and the first note plus 600: {0, 50, 120} gives 320,
    // while a last note at 590 would give 790 and is held to 600.
    int dueAfter;            // ms after the start
};

void PrintTo(const DebounceCase& c, std::ostream* out) {
    *out << c.name;
}

class Debounce : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(Debounce, IsDueOnceWhenQuietOrAtTheBound) {
    const DebounceCase& c = GetParam();
    ChangeDebounce debounce(milliseconds(200), milliseconds(600));
    for (int note : c.notes) {
        // Asked before the note is recorded, so it tests the gap since the previous one: in {0,
        // 199} the call at 199 falls one millisecond short.
        EXPECT_FALSE(debounce.takeDue(at(note))) << "not due while notes keep coming";
        debounce.note(at(note));
    }
    ASSERT_TRUE(debounce.dueAt());
    EXPECT_EQ(*debounce.dueAt(), at(c.dueAfter));
    EXPECT_FALSE(debounce.takeDue(at(c.dueAfter - 1)));
    EXPECT_TRUE(debounce.takeDue(at(c.dueAfter)));
    EXPECT_FALSE(debounce.takeDue(at(c.dueAfter + 1000))) << "once per burst";
    EXPECT_FALSE(debounce.dueAt());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Debounce,
    ::testing::Values(DebounceCase{"OneNoteAfterTheQuietSpell", {0}, 200},
                      DebounceCase{"ABurstAfterItsLastNote", {0, 50, 120}, 320},
                      DebounceCase{"EndlessNotesAtTheBound", {0, 150, 300, 450, 590}, 600},
                      DebounceCase{"NotesAtTheEdgeOfQuiet", {0, 199}, 399}),
    [](const auto& info) { return info.param.name; });

TEST(DebounceIdle, NothingPendingIsNeverDue) {
    ChangeDebounce debounce(milliseconds(200), milliseconds(600));
    EXPECT_FALSE(debounce.dueAt());
    EXPECT_FALSE(debounce.takeDue(at(10000)));
}

TEST(DebounceIdle, ANoteAfterATakenBurstStartsANewOne) {
    ChangeDebounce debounce(milliseconds(200), milliseconds(600));
    debounce.note(at(0));
    ASSERT_TRUE(debounce.takeDue(at(200)));
    debounce.note(at(900));
    EXPECT_EQ(*debounce.dueAt(), at(1100)) << "the bound counts from the new burst";
}

}  // namespace
}  // namespace quorlin::test
