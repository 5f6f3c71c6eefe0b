#pragma once
// A connected socket descriptor as a ByteStream; closes the descriptor when destroyed.

#include "service/byte_stream.h"

namespace quorlin::service {

class FdStream final : public ByteStream {
  public:
    explicit FdStream(int fd) : fd_(fd) {}
    ~FdStream() override;
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    Result<size_t> readSome(char* into, size_t room) override;
    Result<size_t> readSomeWithin(char* into, size_t room,
                                  std::chrono::milliseconds limit) override;
    Result<void> writeAll(std::string_view bytes) override;
    void shutdown() override;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace quorlin::service
