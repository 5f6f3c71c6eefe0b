#pragma once
// The service's registration with the Windows service manager, and its run under it.

#include <functional>
#include <string>

#include "platform/result.h"

namespace quorlin::service {

inline constexpr const wchar_t* kServiceName = L"QuorlinService";

// Registers this executable as an automatically started LocalSystem service, with its
// command-line arguments, and starts it.
Result<void> installService(const std::wstring& arguments);
// Stops the service if it runs and removes its registration.
Result<void> uninstallService();

// Runs `serve` under the service manager: reports running, calls `stop` on a stop request,
// and reports stopped once `serve` returns. False when the process was not started by the
// service manager (then the caller runs `serve` in the console).
bool runUnderServiceManager(std::function<void()> serve, std::function<void()> stop);

}  // namespace quorlin::service
