#pragma once
// The last step of a quit before the process ends. Work the process still runs would otherwise
// keep it alive for minutes (the worker pools are drained at exit), until a session manager
// kills it and leaves its temporaries. So: exports and transcriptions are stopped at once; an
// upload gets `grace` to finish its last steps (its link is kept the moment the service gives it;
// its library entry and poster follow), then its transfers are stopped too; whatever has not
// reported `windDown` later is left to the exit. Then `done`.

#include "app/core/StopAtQuit.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace brimlark {

struct QuitDrainTiming {
    std::chrono::milliseconds grace{3000};
    std::chrono::milliseconds windDown{1500};
};

class QuitDrain final : public QObject {
public:
    using Timing = QuitDrainTiming;
    explicit QuitDrain(StopAtQuit& work = StopAtQuit::shared(), Timing timing = {}, QObject* parent = nullptr);
    ~QuitDrain() override;

    // Main thread. `done` runs once, from the event loop or at once when nothing runs; a second
    // call while draining does nothing.
    void begin(std::function<void()> done);
    bool draining() const { return draining_; }

private:
    void check();
    void graceOver();
    void finish();

    StopAtQuit& work_;
    Timing timing_;
    QTimer grace_;
    QTimer windDown_;
    std::function<void()> done_;
    bool draining_ = false;
};

} // namespace brimlark
