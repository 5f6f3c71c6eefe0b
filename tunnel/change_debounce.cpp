/*
 * Stores just the first and last times of a burst and works out the due time from them.
 */
#include "tunnel/change_debounce.h"

#include <algorithm>

namespace quorlin::tunnel {

void ChangeDebounce::note(time_point at) {
    if (!first_)
        first_ = at;
    last_ = at;
}

std::optional<ChangeDebounce::time_point> ChangeDebounce::dueAt() const {
    if (!first_)
        return std::nullopt;
    // With a quiet of 2 s and a longest of 10 s, notes at 0 and 9 s fall due at 10 s, not 11.
    return std::min(last_ + quiet_, *first_ + longest_);
}

bool ChangeDebounce::takeDue(time_point now) {
    auto due = dueAt();
    if (!due || now < *due)
        return false;
    first_.reset();
    return true;
}

}  // namespace quorlin::tunnel
