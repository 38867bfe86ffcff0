#pragma once
// SIGTERM, SIGINT and SIGHUP turned into one call on the main thread: a signal
// handler may only write to a pipe, so the work happens when the event loop
// reads it, through the same quit path as the menu.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace brimlark {

class TerminationSignals final : public QObject {
public:
    // One instance per process; `onSignal` runs on the main thread for each signal.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace brimlark
