#include "app/start_on_boot.h"

#include "app/messages.h"

namespace quorlin {

Result<void> applyStartOnBoot(Autostart* autostart, bool on) {
    if (autostart == nullptr)
        return {};
    return on ? autostart->install() : autostart->remove();
}

std::string saveAnswerWithStartOnBoot(const std::string& saveAnswer, const Result<void>& entry) {
    if (entry)
        return saveAnswer;
    if (saveAnswer == kConfigSavedMessage)
        return startOnBootFailedMessage(entry.error().message);
    return startOnBootAlsoFailedMessage(saveAnswer, entry.error().message);
}

}  // namespace quorlin
