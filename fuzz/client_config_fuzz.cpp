// Feeds settings files to the loader, as read from client_config.json at start, and the same
// text as the object the page sends to SaveClientConfig. A record that loads must save as
// text that loads back to the same record.

#include <fstream>

#include "app/client_config.h"
#include "fuzz/fuzz_support.h"

using namespace quorlin;

namespace {

constexpr const char* kDeviceUUID = "UUID-fuzz";

std::string writeSettingsFile(std::string_view text) {
    std::string path = fuzz::scratchDir() + "/" + kConfigFileName;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
    return path;
}

bool isValidUtf8(const ClientLocalConfig& cfg) {
    try {
        (void)encodeResult(cfg).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

void checkSaveLoadRoundTrip(const ClientLocalConfig& loaded, SecretProtector& protector) {
    // Bytes that are not UTF-8 are saved as replacement characters: no round trip for those.
    if (!isValidUtf8(loaded))
        return;
    std::string saved = configFileText(loaded, protector);
    ClientLocalConfig again = overlayConfigText(ClientLocalConfig{}, saved);
    again.savedPassword = revealPassword(again.savedPassword, protector);
    fuzz::require(again == loaded, "saved settings load back unchanged");
}

void decodeAsPageObject(std::string_view text) {
    Json object = Json::parse(text, nullptr, false);
    if (object.is_discarded())
        return;
    auto decoded = decodeClientConfig(object);
    if (decoded.ok())
        (void)encodeResult(decoded.value()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::textOf(data, size);
    fuzz::PlainSecretProtector protector;
    ClientLocalConfig loaded = loadClientConfig(writeSettingsFile(text), kDeviceUUID, protector);
    checkSaveLoadRoundTrip(loaded, protector);
    decodeAsPageObject(text);
    return 0;
}
