// Tests of process-wide state (the mutex pool, the lists, the manager
// threads and the stop flag) run their bodies in forked children; their test
// hooks note what they were called with, from any thread.
#pragma once

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace srvtest {

// The child's failures are reported there; the calling test fails when the
// child failed, died or ran out of time.
inline void runTestInChild(const std::function<void()> &body, int timeoutMs = 20000) {
    ExitStatus status = runForked(
        [&] {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        timeoutMs);
    ASSERT_TRUE(status.finished) << "timed out (a deadlock?)";
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 0) << "see the child's failures above";
}

// The calls that test hooks noted, in order.
class CallLog {
  public:
    void record(const std::string &call) {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.push_back(call);
    }
    std::vector<std::string> all() const {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    size_t count(const std::string &call) const {
        std::lock_guard<std::mutex> lock(lock_);
        size_t n = 0;
        for (const std::string &c : calls_) n += c == call ? 1 : 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.clear();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

} // namespace srvtest
