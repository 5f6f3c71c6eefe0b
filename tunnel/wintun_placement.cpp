/*
 * Writes the built-in driver library to disk when no copy is found. ensureWintunDLL works out the
 * two candidate folders and hands them to placeWintunImage; lookup and write errors are dropped
 * along the way, so it returns success regardless.
 */
#include "tunnel/wintun_placement.h"

#include <filesystem>
#include <system_error>

#include "platform/executable_dir.h"
#include "platform/files.h"

namespace quorlin::tunnel {
namespace {

constexpr const char* kLibraryName = "wintun.dll";
constexpr mode_t kLibraryMode = 0755;

bool fileExists(const std::filesystem::path& path) {
    std::error_code ignored;
    // The error_code overload does not throw; a path that cannot be examined counts as absent.
    return std::filesystem::exists(path, ignored);
}

void writeImage(std::string_view image, const std::filesystem::path& path) {
    // Without this check an empty image would leave a zero-length library that later calls take
    // for a present one.
    if (image.empty())
        return;
    (void)writeWholeFile(path.string(), std::string(image), kLibraryMode);
}

}  // namespace

void placeWintunImage(std::string_view image, const std::string& workingDir,
                      const std::optional<std::string>& executableDir) {
    std::filesystem::path inWorkingDir = std::filesystem::path(workingDir) / kLibraryName;
    if (fileExists(inWorkingDir))
        return;
    if (executableDir) {
        std::filesystem::path besideExecutable =
            std::filesystem::path(*executableDir) / kLibraryName;
        if (fileExists(besideExecutable))
            return;
        writeImage(image, besideExecutable);
    }
    writeImage(image, inWorkingDir);
}

Result<void> ensureWintunDLL() {
    std::error_code failed;
    std::filesystem::path workingDir = std::filesystem::current_path(failed);
    if (failed)
        workingDir = ".";
    placeWintunImage(wintunImage, workingDir.string(), executableDirectory());
    return {};
}

}  // namespace quorlin::tunnel
