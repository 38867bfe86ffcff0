/*
 * Keeps one process-wide answer to whether motion is reduced, as a replaceable function that falls
 * back to an environment variable.
 */
#include "ReduceMotion.h"

#include "Theme.h"

#include <QtGlobal>

namespace brimlark {

namespace {

bool environmentAsks() { return qEnvironmentVariable("BRIMLARK_REDUCE_MOTION") == QLatin1String("1"); }

} // namespace

ReduceMotionProvider::Provider& ReduceMotionProvider::current() {
    static Provider provider = environmentAsks;
    return provider;
}

bool ReduceMotionProvider::isOn() { return current()(); }

void ReduceMotionProvider::install(Provider provider) {
    assertMainThread();
    current() = provider ? std::move(provider) : Provider(environmentAsks);
}

// The current provider is copied before install replaces it, so nested overrides must end in
// reverse order.
ReduceMotionProvider::Override::Override(bool on) : m_previous(current()) {
    install([on] { return on; });
}

ReduceMotionProvider::Override::~Override() { install(std::move(m_previous)); }

} // namespace brimlark
