// shell-demo settings [--category ID] [--signed-in] [--png FILE]
// The standalone settings window on the real store and recorder helper, on the category asked for
// (general unless told: general, account, keyboard, recording, storage, cloud, aitools, recent).
// --signed-in shows it as for a signed-in account (a made-up session, nothing is stored). --png
// waits for the helper's microphone answer, saves a picture of the window and quits; otherwise the
// window stays until closed.
#include "SettingsCommands.h"

#include "app/core/UserFolders.h"
#include "app/core/WorkerPool.h"
#include "app/home/SettingsController.h"
#include "app/shell/ShellSettingsController.h"

#include <QApplication>

#include <iostream>

DemoSettings::DemoSettings(const std::optional<std::filesystem::path>& root)
    : store(root ? brimlark::SettingsStore(*root, brimlark::UserFolders::current()) : brimlark::SettingsStore()),
      settings(std::make_unique<brimlark::ShellSettingsController>(store, prompts, helper)) {}

DemoSettings::~DemoSettings() = default;

brimlark::SettingsController& DemoSettings::controller() const { return settings->controller(); }

void settleQueries() {
    for (int round = 0; round < 3; ++round) {
        brimlark::WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
    }
}

int settingsCommand(const QStringList& arguments) {
    QString category = QStringLiteral("general");
    std::optional<QString> png;
    bool signedIn = false;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--category" && hasValue) {
            category = arguments[++i];
        } else if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--signed-in") {
            signedIn = true;
        } else {
            std::cerr << "usage: shell-demo settings [--category ID] [--signed-in] [--png FILE]\n";
            return 2;
        }
    }
    const auto& categories = brimlark::SettingsController::categories();
    const auto chosen = std::find_if(categories.begin(), categories.end(), [&](const auto& c) { return c.id == category; });
    if (chosen == categories.end()) {
        std::cerr << "shell-demo: no settings category " << category.toStdString() << "\n";
        return 2;
    }
    DemoSettings demo(std::nullopt);
    brimlark::SettingsController& settings = demo.controller();
    if (signedIn) {
        brimlark::CloudAuthSession session;
        session.email = "avery.demo@example.org";
        session.provider = brimlark::CloudAuthProvider::google;
        settings.refreshAccount(session);
    } else {
        settings.refreshAccount(std::nullopt);
    }
    settings.showWindow();
    settings.selectCategory(static_cast<int>(chosen - categories.begin()));
    if (!png) return QApplication::exec();
    settleQueries();
    if (!settings.window()->grab().save(*png)) {
        std::cerr << "shell-demo: cannot write " << png->toStdString() << "\n";
        return 1;
    }
    std::cout << png->toStdString() << "\n";
    return 0;
}
