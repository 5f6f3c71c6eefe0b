#pragma once
// The order in which the page asked for its calls. A call can wait in the bridge's queue before
// it runs; a disconnect must still call off a connect that was asked for before it, even when
// that connect only starts running after it. The bridge takes a receipt when a call arrives and
// holds it for the call while it runs (CallReceiptScope); App reads it with
// currentCallReceipt.
//
// Threads: receipts come from any thread; a scope belongs to the thread that runs the call.

#include <cstdint>

namespace quorlin {

// A new receipt, later than every receipt taken before it.
uint64_t takeCallReceipt();

// The receipt of the call running on this thread; a new one when the call did not come
// through the bridge (the tray, a reconnection), which therefore counts as asked for now.
uint64_t currentCallReceipt();

// Makes `receipt` the running call's for as long as it is in scope.
class CallReceiptScope {
  public:
    explicit CallReceiptScope(uint64_t receipt);
    ~CallReceiptScope();
    CallReceiptScope(const CallReceiptScope&) = delete;
    CallReceiptScope& operator=(const CallReceiptScope&) = delete;

  private:
    uint64_t previous_;
};

}  // namespace quorlin
