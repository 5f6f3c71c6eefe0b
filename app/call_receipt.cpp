#include "app/call_receipt.h"

#include <atomic>

namespace quorlin {
namespace {

std::atomic<uint64_t> lastReceipt{0};
thread_local uint64_t runningReceipt = 0;  // 0: no call of the bridge runs on this thread

}  // namespace

uint64_t takeCallReceipt() {
    return lastReceipt.fetch_add(1) + 1;
}

uint64_t currentCallReceipt() {
    return runningReceipt != 0 ? runningReceipt : takeCallReceipt();
}

CallReceiptScope::CallReceiptScope(uint64_t receipt) : previous_(runningReceipt) {
    runningReceipt = receipt;
}

CallReceiptScope::~CallReceiptScope() {
    runningReceipt = previous_;
}

}  // namespace quorlin
