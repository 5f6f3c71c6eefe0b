#pragma once
// The store of enterprise profiles: the `.quorlin` files found in three folders under the
// working directory, read afresh on every call. It has no state of its own beyond the
// settings' `active_profile` and the files on disk. The bound methods (GetProfiles,
// SelectProfile, ImportProfileDialog, DeleteProfile) are App's; see app.h.

#include <string>
#include <vector>

#include "app/profile_format.h"
#include "platform/result.h"

namespace quorlin {

class App;

// Search folders relative to the working directory, in listing order. Imports go into the
// first.
inline constexpr const char* kProfileFolders[] = {".", "profiles", "build/bin"};
inline constexpr const char* kProfileCopyFolder = "build/bin";  // second import copy, if present

inline constexpr const char* kImportDialogTitle = "选择导入企业 Quorlin 证书档案 (.quorlin)";
inline constexpr const char* kImportFilterName = "Quorlin 证书文件 (*.quorlin)";
inline constexpr const char* kImportFilterPattern = "*.quorlin";

inline constexpr const char* kProfileNotFoundMessage = "未找到指定的企业证书档案";
inline constexpr const char* kImportCancelledMessage = "用户取消或未选择证书文件";
inline constexpr const char* kImportReadFailedPrefix = "读取证书文件失败: ";
inline constexpr const char* kKeepOneProfileMessage = "至少需要保留一份企业证书，不可全部删除";
inline constexpr const char* kDeleteNotFoundMessage = "未找到要删除的证书文件";
inline constexpr const char* kDeletedMessage = "已从客户端安全移除该企业证书";

// Whether a directory entry's name marks a profile: it ends in ".quorlin" in any letter case.
bool isProfileFileName(const std::string& name);

// Every profile under the App's working directory, in listing order, none marked active:
// folders in order (a missing or unreadable folder is skipped), each folder's entries in byte
// order of their names, folders left out. The first entry of a name wins; when it cannot be
// read it is left out and still hides later entries of that name. `file_path` is the folder
// joined to the name.
std::vector<ProfileInfo> readProfileFolders(const App& app);

// Marks the profile named `active` (exact comparison); false when none is.
bool markActiveProfile(std::vector<ProfileInfo>& profiles, const std::string& active);

// The name under which a chosen file is imported: its last path element, cut after every
// separator of either system ("/", "\", and ":" of a drive). Names that would leave the
// working directory ("", ".", "..") are an error.
Result<std::string> importedFileName(const std::string& chosenPath);

}  // namespace quorlin
