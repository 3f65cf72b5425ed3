// Waiting in a test for something another thread makes true: polls the
// condition until it holds or the limit passes (real time, for threads that
// run on the system clock).
#pragma once

#include <chrono>
#include <thread>

namespace orvo::testing {

template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace orvo::testing
