#pragma once
// The machine's wake from sleep: logind's PrepareForSleep(false) on the system bus on Linux,
// WM_POWERBROADCAST's resume messages at a hidden window of the watch's own on Windows.

#include <functional>
#include <memory>

#include "tunnel/host_watch.h"

namespace quorlin::tunnel {

// `resumed` runs on a thread of the watch after each wake. Nothing when there is no system bus
// (or no window can be made).
std::unique_ptr<Watch> watchResume(std::function<void()> resumed);

}  // namespace quorlin::tunnel
