#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "tests/fakes/test_wording.h"
#include "tunnel/adapter_open.h"

namespace quorlin::tunnel {
namespace {

std::filesystem::path executableFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// The test executable's folder holds no wintun.dll and neither does Wine's System32, so the
// driver cannot load; bring-up must say so as its adapter failure, naming the library.
TEST(WintunDriver, MissingLibraryIsTheAdapterErrorOfBringUp) {
    ASSERT_FALSE(std::filesystem::exists(executableFolder() / "wintun.dll"));
    auto devices = makeSystemDeviceOpener();
    auto adapter = createOrOpenAdapter(*devices, "Quorlin", test::testWording());
    ASSERT_FALSE(adapter.ok());
    const std::string& text = adapter.error().message;
    EXPECT_EQ(text.rfind("adapter-create-failed [Quorlin]: wintun.dll could not be loaded (", 0),
              0u)
        << text;
}

}  // namespace
}  // namespace quorlin::tunnel
