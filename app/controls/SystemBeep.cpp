/*
 * Routes the beep through one replaceable hook that play calls and install swaps, both on the main
 * thread only.
 */
#include "SystemBeep.h"

#include "Theme.h"

#include <QApplication>

namespace brimlark {

namespace {

void applicationBeep() { QApplication::beep(); }

} // namespace

SystemBeep::Hook& SystemBeep::current() {
    static Hook hook = applicationBeep;
    return hook;
}

void SystemBeep::play() {
    assertMainThread();
    current()();
}

void SystemBeep::install(Hook hook) {
    assertMainThread();
    current() = hook ? std::move(hook) : Hook(applicationBeep);
}

// Copies the old hook before install replaces it; nested counters must end in reverse order.
SystemBeep::Counter::Counter() : m_previous(current()) {
    install([this] { ++m_count; });
}

SystemBeep::Counter::~Counter() { install(std::move(m_previous)); }

} // namespace brimlark
