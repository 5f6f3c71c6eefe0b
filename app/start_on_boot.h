#pragma once
// The start-on-boot setting acted on: every save of the settings installs or removes the
// autostart entry as `start_on_boot` says, and a failure joins the save's answer.

#include <string>

#include "platform/autostart.h"
#include "platform/result.h"

namespace quorlin {

// Installs the entry when `on`, removes it otherwise; nothing when there is no entry to manage.
Result<void> applyStartOnBoot(Autostart* autostart, bool on);

// SaveClientConfig's answer: the save's own when the entry followed the setting, else one that
// also names the entry's failure.
std::string saveAnswerWithStartOnBoot(const std::string& saveAnswer, const Result<void>& entry);

}  // namespace quorlin
