#include "fuzz/fuzz_support.h"

#include <filesystem>
#include <system_error>

namespace quorlin::fuzz {
namespace {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorlin-fuzz-XXXXXX");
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

const std::string& scratchDir() {
    static ScratchDir dir;
    return dir.path();
}

}  // namespace quorlin::fuzz
