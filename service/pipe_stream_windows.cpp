#include "service/pipe_stream_windows.h"

#include <algorithm>

#include "platform/win32_text.h"

namespace quorlin::service {

PipeStream::PipeStream(HANDLE pipe, bool serverSide)
    : pipe_(pipe),
      serverSide_(serverSide),
      stopped_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

PipeStream::~PipeStream() {
    if (serverSide_)
        DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    CloseHandle(stopped_);
    CloseHandle(readDone_);
    CloseHandle(writeDone_);
}

PipeStream::Outcome PipeStream::finish(OVERLAPPED& operation, DWORD& transferred, DWORD waitMs) {
    HANDLE waited[2] = {operation.hEvent, stopped_};
    DWORD woke = WaitForMultipleObjects(2, waited, FALSE, waitMs);
    if (woke != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &operation);
        GetOverlappedResult(pipe_, &operation, &transferred, TRUE);
        return woke == WAIT_TIMEOUT ? Outcome::TimedOut : Outcome::Stopped;
    }
    return GetOverlappedResult(pipe_, &operation, &transferred, FALSE) != 0 ? Outcome::Done
                                                                            : Outcome::Failed;
}

Result<size_t> PipeStream::readSome(char* into, size_t room) {
    return read(into, room, INFINITE);
}

Result<size_t> PipeStream::readSomeWithin(char* into, size_t room,
                                          std::chrono::milliseconds limit) {
    return read(into, room, static_cast<DWORD>(std::max<int64_t>(limit.count(), 0)));
}

Result<size_t> PipeStream::read(char* into, size_t room, DWORD waitMs) {
    if (WaitForSingleObject(stopped_, 0) == WAIT_OBJECT_0)
        return size_t{0};
    OVERLAPPED operation{};
    operation.hEvent = readDone_;
    ResetEvent(readDone_);
    DWORD got = 0;
    BOOL done = ReadFile(pipe_, into, static_cast<DWORD>(room), &got, &operation);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(stopped_, 0) == WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &operation);
            GetOverlappedResult(pipe_, &operation, &got, TRUE);
            return size_t{0};
        }
        Outcome outcome = finish(operation, got, waitMs);
        if (outcome == Outcome::Stopped)
            return size_t{0};
        // Bytes that arrived while the read was being cancelled are still this read's.
        if (outcome == Outcome::TimedOut)
            return got > 0 ? Result<size_t>(static_cast<size_t>(got))
                           : Error(ErrorKind::TimedOut,
                                   "nothing read for " + std::to_string(waitMs) + " ms");
        done = outcome == Outcome::Done ? TRUE : FALSE;
    }
    if (done)
        return static_cast<size_t>(got);
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED ||
        code == ERROR_OPERATION_ABORTED)
        return size_t{0};
    return Error("read: " + windowsErrorText(code));
}

Result<void> PipeStream::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        OVERLAPPED operation{};
        operation.hEvent = writeDone_;
        ResetEvent(writeDone_);
        DWORD sent = 0;
        BOOL done =
            WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &sent, &operation);
        if (!done && GetLastError() == ERROR_IO_PENDING)
            done = finish(operation, sent, INFINITE) == Outcome::Done ? TRUE : FALSE;
        if (!done)
            return Error("write: " + windowsErrorText(GetLastError()));
        bytes.remove_prefix(sent);
    }
    return {};
}

void PipeStream::shutdown() {
    SetEvent(stopped_);
}

}  // namespace quorlin::service
