// brimlark-dev COMMAND ...: a developer's look at what the application's parts see
// and do, one command group per file here (see CommandGroups.h). With no command
// or an unknown one it prints every group's usage.
#include "tools/brimlark-dev/CommandGroups.h"
#include "tools/tool-support/ToolMain.h"

#include <iostream>

using namespace brimlark;

static int runTool(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return dev::usage();
    const auto& groups = dev::commandGroups();
    const auto group = groups.find(argv[1]);
    if (group == groups.end()) return dev::usage();
    try {
        return group->second.run(argc, argv);
    } catch (const Error& e) {
        std::cerr << "brimlark-dev: " << e.describe() << "\n";
        return 1;
    }
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("brimlark-dev", argc, argv, dev::usageText, [&] { return runTool(argc, argv); });
}
