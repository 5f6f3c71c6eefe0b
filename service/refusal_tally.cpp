#include "service/refusal_tally.h"

namespace quorlin::service {

RefusalTally::Note RefusalTally::note(const std::string& source, Clock::time_point now) {
    auto [entry, isNew] = sources_.try_emplace(source, Entry{now, 0});
    if (isNew)
        return Note{true, 0};
    Entry& tally = entry->second;
    ++tally.heldBack;
    if (now - tally.lastLine < interval_)
        return Note{};
    Note due{false, tally.heldBack};
    tally.heldBack = 0;
    tally.lastLine = now;
    return due;
}

uint64_t RefusalTally::end(const std::string& source) {
    auto found = sources_.find(source);
    if (found == sources_.end())
        return 0;
    uint64_t heldBack = found->second.heldBack;
    sources_.erase(found);
    return heldBack;
}

std::vector<std::pair<std::string, uint64_t>> RefusalTally::endAll() {
    std::vector<std::pair<std::string, uint64_t>> heldBack;
    for (const auto& [source, entry] : sources_) {
        if (entry.heldBack > 0)
            heldBack.emplace_back(source, entry.heldBack);
    }
    sources_.clear();
    return heldBack;
}

}  // namespace quorlin::service
