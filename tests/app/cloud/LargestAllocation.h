#pragma once
// The largest single block asked of operator new on the calling thread while a
// watch is open. The upload test binary replaces the global operator new to see
// it, so a test can tell an upload that holds its body from one that streams it.

#include <cstddef>

namespace brimlark::testing {

class LargestAllocationWatch {
public:
    LargestAllocationWatch();
    ~LargestAllocationWatch();
    LargestAllocationWatch(const LargestAllocationWatch&) = delete;
    LargestAllocationWatch& operator=(const LargestAllocationWatch&) = delete;

    std::size_t largest() const;
};

} // namespace brimlark::testing
