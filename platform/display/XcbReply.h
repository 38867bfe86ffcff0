#pragma once

#include <cstdlib>
#include <memory>

namespace brimlark::platform {

// An xcb reply or cookie result: the caller owns it and releases it with free().
struct XcbFree {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace brimlark::platform
