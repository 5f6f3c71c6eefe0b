#pragma once
// Makes a folder unwritable for the calling thread while the guard lives, even when the tests
// run as root: the folder loses its write bits and the thread lowers CAP_DAC_OVERRIDE from its
// effective capabilities (capabilities belong to each thread on Linux; the permitted set keeps
// it, so the guard can raise it again). Only calls made on this thread see the folder so.

#include <string>

namespace quorlin::test {

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::string path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    std::string path_;
    unsigned mode_ = 0;
    bool loweredOverride_ = false;
};

}  // namespace quorlin::test
