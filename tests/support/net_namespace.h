#pragma once
// Runs a test body on a thread of its own inside a new, empty network namespace. The namespace
// (with every device created in it) disappears when the thread ends, so nothing is left behind
// on the host. Needs root; `available()` tells whether it can work here.

#include <functional>

namespace quorlin::test {

class NetNamespace {
  public:
    static bool available();
    // Runs `body` inside the namespace and waits for it; false when the namespace could not be
    // made (the body did not run).
    static bool run(const std::function<void()>& body);
};

}  // namespace quorlin::test
