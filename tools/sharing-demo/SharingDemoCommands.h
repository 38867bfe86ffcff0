#pragma once
// Each sharing-demo command lives in a file of its own and registers itself with a static
// SharingDemoRegistrar. The sources are linked straight into the executable, so every
// registrar is kept.
#include <functional>
#include <map>
#include <string>

namespace brimlark::sharingdemo {

struct SharingDemoCommand {
    std::string name;   // the first word on the command line
    std::string usage;  // its arguments, as the usage line shows them
    // Runs with a QApplication in place; argv[0] is the command's name. Returns the exit status.
    std::function<int(int argc, char** argv)> run;
};

struct SharingDemoRegistrar {
    explicit SharingDemoRegistrar(SharingDemoCommand command);
};

const std::map<std::string, SharingDemoCommand>& sharingDemoCommands();

} // namespace brimlark::sharingdemo
