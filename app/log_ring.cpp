#include "app/log_ring.h"

#include <cstdio>

#include "platform/log.h"

namespace quorlin {
namespace {

// The civil date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::string withoutLineBreak(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

}  // namespace

void LogRing::add(std::chrono::system_clock::time_point time, std::string line) {
    std::lock_guard lock(mu_);
    if (capacity_ == 0)
        return;
    if (entries_.size() == capacity_)
        entries_.pop_front();
    entries_.push_back({time, withoutLineBreak(std::move(line))});
}

std::vector<LogEntry> LogRing::recent() const {
    std::lock_guard lock(mu_);
    return {entries_.begin(), entries_.end()};
}

LogRingTap::LogRingTap(LogRing& ring, Now now) {
    setLogTap([&ring, now = std::move(now)](const std::string& line) { ring.add(now(), line); });
}

LogRingTap::~LogRingTap() {
    setLogTap({});
}

std::string logTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time).time_since_epoch().count();
    const int64_t msPerDay = 86400000;
    const int64_t days = ms >= 0 ? ms / msPerDay : (ms - msPerDay + 1) / msPerDay;
    const int64_t inDay = ms - days * msPerDay;
    const CivilDate date = civilFromDays(days);
    // Room for any value the fields may take, so that nothing is ever cut (the compiler checks).
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60),
                  static_cast<long long>(inDay / 1000 % 60), static_cast<long long>(inDay % 1000));
    return text;
}

}  // namespace quorlin
