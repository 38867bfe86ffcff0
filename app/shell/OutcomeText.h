#pragma once
// The text a user sees for a failed piece of asynchronous work.

#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"

#include <string>

namespace brimlark {

// userFacingError of the outcome's exception; "" when it succeeded.
inline std::string failureText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userFacingError(e);
    } catch (...) {
        return "An unknown error occurred.";
    }
}

template <class T>
std::string failureText(const Outcome<T>& outcome) {
    return failureText(outcome.error());
}

} // namespace brimlark
