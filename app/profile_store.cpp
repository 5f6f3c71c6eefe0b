#include "app/profile_store.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/app.h"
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

// Whether an import may replace what `target` names: nothing, or a regular file (not a link)
// that holds a profile.
bool mayReplace(const std::string& target) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(pathFromUtf8(target), ec);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (!fs::is_regular_file(status))
        return false;
    auto text = readWholeFile(target);
    return text && holdsProfileSection(*text);
}

// Copies an imported profile into the working directory and, when it is a folder, build/bin:
// both copies are written in full before either replaces anything, so a failure leaves every
// folder as it was. Only the owner may read the copies: a profile names its user and server.
Result<void> copyImportedProfile(const App& app, const std::string& name,
                                 const std::string& content) {
    std::vector<std::string> targets{utf8(fs::path(app.workPath(".")) / pathFromUtf8(name))};
    fs::path copyFolder = app.workPath(kProfileCopyFolder);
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

// Makes `profile` the active one, applies its server and user and saves.
Json applyProfileSelection(App& app, const ProfileInfo& profile) {
    ClientLocalConfig updated = app.GetClientConfig();
    updated.activeProfile = profile.fileName;
    if (!profile.serverURL.empty())
        updated.serverURL = profile.serverURL;
    if (!profile.username.empty())
        updated.savedUsername = profile.username;
    app.SaveClientConfig(updated);

    Json out = Json::object();
    out["success"] = true;
    out["message"] =
        "已成功切换至企业证书: " + profile.companyName + " (" + profile.targetName + ")";
    out["profile"] = encodeResult(profile);
    out["config"] = encodeResult(app.GetClientConfig());
    return out;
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

std::vector<ProfileInfo> readProfileFolders(const App& app) {
    std::vector<ProfileInfo> profiles;
    std::set<std::string> seen;
    for (const char* folder : kProfileFolders) {
        fs::path dir = app.workPath(folder);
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

// ---- App's bound methods ----

std::vector<ProfileInfo> App::GetProfiles() {
    std::vector<ProfileInfo> profiles = readProfileFolders(*this);
    if (markActiveProfile(profiles, GetClientConfig().activeProfile) || profiles.empty())
        return profiles;

    ProfileInfo& first = profiles.front();
    first.isActive = true;
    ClientLocalConfig updated = GetClientConfig();
    updated.activeProfile = first.fileName;
    // The saved user name stays: only a selection offers a profile's user.
    if (!first.serverURL.empty())
        updated.serverURL = first.serverURL;
    SaveClientConfig(updated);
    return profiles;
}

Json App::SelectProfile(std::string id) {
    std::vector<ProfileInfo> profiles = GetProfiles();
    const ProfileInfo* chosen = findProfile(profiles, id);
    if (chosen == nullptr)
        return failure(kProfileNotFoundMessage);
    return applyProfileSelection(*this, *chosen);
}

Json App::ImportProfileDialog() {
    Desktop* context = desktop();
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
    if (!holdsProfileSection(*content))
        return failure(kImportNotProfileMessage);
    if (auto copied = copyImportedProfile(*this, *name, *content); !copied)
        return failure(copied.error().message);

    {
        std::lock_guard lock(stateMu);
        cfg.activeProfile = *name;
    }
    Json answer = SelectProfile(*name);
    answer["imported_file"] = *name;
    return answer;
}

Json App::DeleteProfile(std::string id) {
    std::vector<ProfileInfo> profiles = GetProfiles();
    if (profiles.size() < 2)
        return failure(kKeepOneProfileMessage);
    const ProfileInfo* found = findProfile(profiles, id);
    if (found == nullptr)
        return failure(kDeleteNotFoundMessage);

    // Only paths that the listing produced are removed; the argument never becomes a path.
    removeFile(pathFromUtf8(found->filePath));
    if (found->filePath != found->fileName)
        removeFile(fs::path(workPath(".")) / pathFromUtf8(found->fileName));

    if (GetClientConfig().activeProfile == found->fileName) {
        std::vector<ProfileInfo> remaining = GetProfiles();
        if (!remaining.empty())
            applyProfileSelection(*this, remaining.front());
    }
    Json out = Json::object();
    out["success"] = true;
    out["message"] = kDeletedMessage;
    return out;
}

}  // namespace quorlin
