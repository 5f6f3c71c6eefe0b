#include "app/profile_store.h"
#include "app/messages.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/files.h"

namespace quorlin {
namespace fs = std::filesystem;

namespace {

// Names and paths travel as UTF-8 text; the platform's path type converts where it must.
std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The names of one folder's non-folder entries, in byte order; nothing when it cannot be read.
std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return {};
        // The entry's own type: a link is an entry of its own, whatever it points at.
        std::error_code typeError;
        if (fs::is_directory(it->symlink_status(typeError)))
            continue;
        names.push_back(utf8(it->path().filename()));
    }
    if (ec)
        return {};
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
    return names;
}

// Reading refuses pipes, sockets and devices at once, so such an entry under a profile's name
// is a file that cannot be read.
Result<ProfileInfo> readListedProfile(const fs::path& path) {
    return parseQuorlinProfile(utf8(path));
}

// Whether an import may replace what `target` names: nothing, or a regular file (not a link),
// which the listing reads as a profile whatever it holds.
bool mayReplace(const std::string& target) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(pathFromUtf8(target), ec);
    return status.type() == fs::file_type::not_found || fs::is_regular_file(status);
}

// Copies an imported profile into the working directory and, when it is a folder, build/bin:
// both copies are written in full before either replaces anything, so a failure leaves every
// folder as it was.
Result<void> copyImportedProfile(const fs::path& workDir, const std::string& name,
                                 const std::string& content) {
    std::vector<std::string> targets{utf8(workDir / "." / pathFromUtf8(name))};
    fs::path copyFolder = workDir / kProfileCopyFolder;
    std::error_code ec;
    if (fs::is_directory(copyFolder, ec))
        targets.push_back(utf8(copyFolder / pathFromUtf8(name)));

    for (const auto& target : targets) {
        if (!mayReplace(target))
            return Error(kImportWouldReplacePrefix + name);
    }
    std::vector<StagedFile> staged;
    for (const auto& target : targets) {
        auto file = stageFile(target, content, kImportedProfileMode);
        if (!file)
            return Error(kImportWriteFailedPrefix + file.error().message);
        staged.push_back(std::move(*file));
    }
    for (auto& file : staged) {
        if (auto committed = file.commit(); !committed)
            return Error(kImportWriteFailedPrefix + committed.error().message);
    }
    return {};
}

// Removes a file; never a folder, whatever name it carries. Failures are not reported.
void removeFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)))
        return;
    fs::remove(path, ec);
}

const ProfileInfo* findProfile(const std::vector<ProfileInfo>& profiles, const std::string& id) {
    for (const auto& p : profiles) {
        if (p.id == id || p.fileName == id)
            return &p;
    }
    return nullptr;
}

Json failure(const std::string& message) {
    Json out = Json::object();
    out["success"] = false;
    out["message"] = message;
    return out;
}

}  // namespace

bool isProfileFileName(const std::string& name) {
    const std::string ext = kProfileExtension;
    if (name.size() < ext.size())
        return false;
    std::string tail = name.substr(name.size() - ext.size());
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return tail == ext;
}

std::vector<ProfileInfo> readProfileFolders(const std::string& workDir) {
    std::vector<ProfileInfo> profiles;
    std::set<std::string> seen;
    for (const char* folder : kProfileFolders) {
        fs::path dir = fs::path(workDir) / folder;
        for (const auto& name : entryNames(dir)) {
            if (!isProfileFileName(name) || !seen.insert(name).second)
                continue;
            auto profile = readListedProfile((dir / pathFromUtf8(name)).lexically_normal());
            if (profile)
                profiles.push_back(std::move(*profile));
        }
    }
    return profiles;
}

bool markActiveProfile(std::vector<ProfileInfo>& profiles, const std::string& active) {
    bool any = false;
    for (auto& p : profiles) {
        p.isActive = p.fileName == active || p.id == active;
        any = any || p.isActive;
    }
    return any;
}

Result<std::string> importedFileName(const std::string& chosenPath) {
    size_t cut = chosenPath.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? chosenPath : chosenPath.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return Error("not a file name: \"" + chosenPath + "\"");
    return name;
}

// ---- the bound methods ----

// Makes `profile` the active one, applies its server and user and saves.
Json Profiles::applySelection(const ProfileInfo& profile) {
    ClientLocalConfig updated = settings_.get();
    updated.activeProfile = profile.fileName;
    if (!profile.serverURL.empty())
        updated.serverURL = profile.serverURL;
    if (!profile.username.empty())
        updated.savedUsername = profile.username;
    settings_.save(updated);

    Json out = Json::object();
    out["success"] = true;
    out["message"] = profileSelectedMessage(profile.companyName, profile.targetName);
    out["profile"] = encodeResult(profile);
    out["config"] = encodeResult(settings_.get());
    return out;
}

std::vector<ProfileInfo> Profiles::list() {
    std::vector<ProfileInfo> profiles = readProfileFolders(workDir_);
    if (markActiveProfile(profiles, settings_.get().activeProfile) || profiles.empty())
        return profiles;

    ProfileInfo& first = profiles.front();
    first.isActive = true;
    ClientLocalConfig updated = settings_.get();
    updated.activeProfile = first.fileName;
    // The saved user name stays: only a selection offers a profile's user.
    if (!first.serverURL.empty())
        updated.serverURL = first.serverURL;
    settings_.save(updated);
    return profiles;
}

Json Profiles::select(const std::string& id) {
    std::vector<ProfileInfo> profiles = list();
    const ProfileInfo* chosen = findProfile(profiles, id);
    if (chosen == nullptr)
        return failure(kProfileNotFoundMessage);
    return applySelection(*chosen);
}

Json Profiles::importByDialog() {
    Desktop* context = desktop_();
    if (context == nullptr)
        return failure(kImportCancelledMessage);
    auto chosen = context->openFileDialog(kImportDialogTitle,
                                          {FileFilter{kImportFilterName, kImportFilterPattern}});
    if (!chosen || chosen->empty())
        return failure(kImportCancelledMessage);

    // Only the base name is kept, so the copies land inside the working directory whatever
    // the chosen path holds.
    auto name = importedFileName(*chosen);
    if (!name)
        return failure(kImportReadFailedPrefix + name.error().message);
    if (!isProfileFileName(*name))
        return failure(kImportNotProfileNameMessage);
    Result<std::string> content = readWholeFile(*chosen);
    if (!content)
        return failure(kImportReadFailedPrefix + content.error().message);
    if (auto copied = copyImportedProfile(workDir_, *name, *content); !copied)
        return failure(copied.error().message);

    settings_.setActiveProfile(*name);
    Json answer = select(*name);
    answer["imported_file"] = *name;
    return answer;
}

Json Profiles::remove(const std::string& id) {
    std::vector<ProfileInfo> profiles = list();
    if (profiles.size() < 2)
        return failure(kKeepOneProfileMessage);
    const ProfileInfo* found = findProfile(profiles, id);
    if (found == nullptr)
        return failure(kDeleteNotFoundMessage);

    // Only paths that the listing produced are removed; the argument never becomes a path.
    removeFile(pathFromUtf8(found->filePath));
    if (found->filePath != found->fileName)
        removeFile(fs::path(workDir_) / "." / pathFromUtf8(found->fileName));

    if (settings_.get().activeProfile == found->fileName) {
        std::vector<ProfileInfo> remaining = list();
        if (!remaining.empty())
            applySelection(remaining.front());
    }
    Json out = Json::object();
    out["success"] = true;
    out["message"] = kDeletedMessage;
    return out;
}

}  // namespace quorlin
