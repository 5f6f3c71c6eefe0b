// The Run value under HKCU: written with the quoted path, rewritten, and removed alone.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/autostart.h"

namespace quorlin {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> runValue(const wchar_t* name) {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

void setRunValue(const wchar_t* name, const std::wstring& data) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void deleteRunValue(const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name);
}

class RunValueEntry : public ::testing::Test {
  protected:
    void SetUp() override { setRunValue(L"QuorlinTestNeighbour", L"\"C:\\other\\app.exe\""); }
    void TearDown() override {
        deleteRunValue(L"QuorlinTestNeighbour");
        deleteRunValue(L"Quorlin");
    }
};

TEST_F(RunValueEntry, IsWrittenRewrittenAndRemovedLeavingTheOthers) {
    ASSERT_TRUE(makeAutostart({"C:\\Program Files\\Quorlin\\quorlin.exe", ""})->install());
    EXPECT_EQ(runValue(L"Quorlin"), L"\"C:\\Program Files\\Quorlin\\quorlin.exe\"");

    auto moved = makeAutostart({"D:\\Apps\\报告\\quorlin.exe", ""});
    ASSERT_TRUE(moved->install());
    EXPECT_EQ(runValue(L"Quorlin"), L"\"D:\\Apps\\报告\\quorlin.exe\"");

    ASSERT_TRUE(moved->remove());
    EXPECT_EQ(runValue(L"Quorlin"), std::nullopt);
    EXPECT_EQ(runValue(L"QuorlinTestNeighbour"), L"\"C:\\other\\app.exe\"");
    EXPECT_TRUE(moved->remove()) << "none there is no error";
}

TEST_F(RunValueEntry, ForThisProgramNamesThisExecutable) {
    auto entry = makeAutostartForThisProgram();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->install());
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(runValue(L"Quorlin"), L"\"" + std::wstring(self, length) + L"\"");
    ASSERT_TRUE(entry->remove());
}

}  // namespace
}  // namespace quorlin
