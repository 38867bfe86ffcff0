#pragma once
// The actions `shell-demo review --do NAME[:ARGUMENT]` runs, one table that files add entries to.
// An action drives the open review window's callbacks as the window would, then waits until what
// it started has ended (an alert, a link, a stored change); it answers false when that did not
// happen in time. Register an entry from a file of its own:
//
//     static const ReviewDoRegistrar copyLink("copy-link", "", [](ReviewDoContext& context) { … });

#include "PostCaptureDemo.h"

#include <functional>
#include <map>
#include <string>

namespace brimlark {
class ReviewWindowController;
}

namespace brimlark::demo {

struct ReviewDoContext {
    DemoApplication& demo;
    std::string path;      // the capture's path (it changes with a rename)
    std::string argument;  // what followed the name and ":"; empty without one
    // The open window of `path`; null when it has closed.
    ReviewWindowController* window() const;
};

struct ReviewDoAction {
    std::string argumentHint;  // e.g. "VISIBILITY"; empty: takes none
    std::function<bool(ReviewDoContext&)> run;
};

// Every registered action, by name.
std::map<std::string, ReviewDoAction>& reviewDoActions();

struct ReviewDoRegistrar {
    ReviewDoRegistrar(std::string name, std::string argumentHint, std::function<bool(ReviewDoContext&)> run) {
        reviewDoActions()[std::move(name)] = {std::move(argumentHint), std::move(run)};
    }
};

} // namespace brimlark::demo
