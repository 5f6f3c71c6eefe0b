#pragma once
// A connected named-pipe handle (opened for overlapped I/O) as a ByteStream. shutdown wakes a
// blocked read or write on another thread; the handle is closed when the stream is destroyed
// (the service's side is disconnected first).

#include <windows.h>

#include "service/byte_stream.h"

namespace quorlin::service {

class PipeStream final : public ByteStream {
  public:
    PipeStream(HANDLE pipe, bool serverSide);
    ~PipeStream() override;
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    Result<size_t> readSome(char* into, size_t room) override;
    Result<size_t> readSomeWithin(char* into, size_t room,
                                  std::chrono::milliseconds limit) override;
    Result<void> writeAll(std::string_view bytes) override;
    void shutdown() override;
    HANDLE handle() const { return pipe_; }

  private:
    enum class Outcome { Done, Failed, Stopped, TimedOut };
    // Waits up to `waitMs` for an overlapped operation; one that shutdown or the time limit
    // came before is cancelled (what it moved meanwhile is still in `transferred`).
    Outcome finish(OVERLAPPED& operation, DWORD& transferred, DWORD waitMs);
    Result<size_t> read(char* into, size_t room, DWORD waitMs);

    HANDLE pipe_;
    bool serverSide_;
    HANDLE stopped_;   // manual-reset, set by shutdown
    HANDLE readDone_;  // one event per direction: reads and writes run on different threads
    HANDLE writeDone_;
};

}  // namespace quorlin::service
