#include "fuzz/fuzz_support.h"

#include "platform/log.h"

#include <filesystem>
#include <system_error>

namespace quorlin::fuzz {
namespace {

// Memory-backed where the system has it: the settings writer syncs every save to disk, which
// would otherwise make the file-writing targets wait on the disk at every input.
std::filesystem::path baseFolder() {
    std::error_code ignored;
    if (std::filesystem::is_directory("/dev/shm", ignored))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (baseFolder() / "quorlin-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

void dropLogLines() {
    setLogSink([](const std::string&) {});
}

const std::string& scratchDir() {
    static ScratchDir dir;
    return dir.path();
}

}  // namespace quorlin::fuzz
