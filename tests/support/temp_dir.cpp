/*
 * Creates a randomly named folder under the system's temporary directory and works on files inside
 * it. The constructor either leaves path_ naming a folder it made itself or throws, so the
 * recursive removal in the destructor is not aimed at a folder that was there before.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorlin::test {
namespace {

constexpr int kNameAttempts = 100;

}  // namespace

TempDir::TempDir() {
    // create_directory reports whether it made the folder, so a name already taken is retried.
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto candidate = base / ("quorlin-test-" + std::to_string(random() % 1000000000));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be created");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    // A name may hold subfolders: "a/b.txt" first creates "a".
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    // Binary mode keeps line ends as given on Windows too.
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string TempDir::read(const std::string& name) const {
    // A missing file reads as an empty string; exists tells the two apart.
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

}  // namespace quorlin::test
