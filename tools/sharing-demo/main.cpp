// sharing-demo COMMAND ...: the sharing windows and sheets, one command per file here
// (see SharingDemoCommands.h). With no command or an unknown one it prints every usage.
#include "app/controls/DarkSurfaceLook.h"
#include "SharingDemoCommands.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>

#include <iostream>

namespace brimlark::sharingdemo {

namespace {
std::map<std::string, SharingDemoCommand>& registry() {
    static std::map<std::string, SharingDemoCommand> commands;
    return commands;
}
} // namespace

SharingDemoRegistrar::SharingDemoRegistrar(SharingDemoCommand command) {
    registry().emplace(command.name, std::move(command));
}

const std::map<std::string, SharingDemoCommand>& sharingDemoCommands() { return registry(); }

} // namespace brimlark::sharingdemo

static std::string usageText() {
    std::string text = "usage:\n";
    for (const auto& [name, entry] : brimlark::sharingdemo::sharingDemoCommands())
        text += "  sharing-demo " + name + " " + entry.usage + "\n";
    return text;
}

static int runTool(int argc, char** argv) {
    using namespace brimlark::sharingdemo;
    QApplication app(argc, argv);
    brimlark::installDarkLook();  // the application's own look
    const auto& commands = sharingDemoCommands();
    const auto command = argc >= 2 ? commands.find(argv[1]) : commands.end();
    if (command == commands.end()) return brimlark::tools::refuseWithUsage(usageText());
    return command->second.run(argc - 1, argv + 1);
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("sharing-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
