#pragma once
// The store of enterprise profiles: the `.quorlin` files found in three folders under the
// working directory, read afresh on every call. It has no state of its own beyond the
// settings' `active_profile` and the files on disk, so it needs no lock of its own: the
// settings serialise their saves.

#include <functional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/json.h"
#include "app/settings.h"

#include "app/messages.h"
#include "app/profile_format.h"
#include "platform/result.h"

namespace quorlin {

// Search folders relative to the working directory, in listing order. Imports go into the
// first (and into build/bin when it exists). An import takes any readable file named like a
// profile, whatever it holds, copies it with mode 0644, never over a link, a folder or another
// entry that is not a regular file, and copies nothing when it fails.
inline constexpr const char* kProfileFolders[] = {".", "profiles", "build/bin"};
inline constexpr const char* kProfileCopyFolder = "build/bin";  // second import copy, if present

inline constexpr const char* kImportFilterPattern = "*.quorlin";

inline constexpr unsigned kImportedProfileMode = 0644;

// Whether a directory entry's name marks a profile: it ends in ".quorlin" in any letter case.
bool isProfileFileName(const std::string& name);

// Every profile under `workDir`, in listing order, none marked active:
// folders in order (a missing or unreadable folder is skipped), each folder's entries in byte
// order of their names, folders left out. The first entry of a name wins; when it cannot be
// read it is left out and still hides later entries of that name. `file_path` is the folder
// joined to the name.
std::vector<ProfileInfo> readProfileFolders(const std::string& workDir);

// Marks the profile named `active` (exact comparison); false when none is.
bool markActiveProfile(std::vector<ProfileInfo>& profiles, const std::string& active);

// The name under which a chosen file is imported: its last path element, cut after every
// separator of either system ("/", "\", and ":" of a drive). Names that would leave the
// working directory ("", ".", "..") are an error.
Result<std::string> importedFileName(const std::string& chosenPath);

// The bound methods GetProfiles, SelectProfile, ImportProfileDialog and DeleteProfile (see
// app.h). Threads: any thread, several at once.
class Profiles {
  public:
    // `desktop` gives the shell's handle, null while there is none.
    Profiles(std::string workDir, Settings& settings, std::function<Desktop*()> desktop)
        : workDir_(std::move(workDir)), settings_(settings), desktop_(std::move(desktop)) {}

    std::vector<ProfileInfo> list();
    Json select(const std::string& id);
    Json importByDialog();
    Json remove(const std::string& id);

  private:
    Json applySelection(const ProfileInfo& profile);

    const std::string workDir_;
    Settings& settings_;
    std::function<Desktop*()> desktop_;
};

}  // namespace quorlin
