#pragma once
// Waiting for something another thread or process makes true, instead of sleeping a fixed time
// and hoping: fast when the condition comes quickly, patient on a loaded machine.
//
//     ASSERT_TRUE(waitFor([&] { return reads >= 3; }));

#include <chrono>
#include <functional>

namespace brimlark::testing {

// Checks `condition` until it holds or `timeout` has passed (checked once more at the end);
// true when it held.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace brimlark::testing
