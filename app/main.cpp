// Brimlark: the tray application.
#include "app/shell/BrimlarkApp.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Brimlark");
    QApplication::setApplicationVersion(QString::fromStdString(brimlark::brimlarkVersion()));
    QApplication::setDesktopFileName("brimlark");
    std::vector<std::string> arguments(argv, argv + argc);
    brimlark::BrimlarkApp app;
    app.launch(arguments);
    return QApplication::exec();
}
