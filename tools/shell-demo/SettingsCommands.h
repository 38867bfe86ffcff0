#pragma once
// shell-demo settings (SettingsCommand.cpp), and the settings the home command's tab shows.

#include "app/controls/Prompts.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"

#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

// The shell's settings header names the account's interfaces, one of which shares its name with the
// home window; the home command includes the window, so the controller stays behind a pointer here.
namespace brimlark {
class SettingsController;
class ShellSettingsController;
} // namespace brimlark

// The settings window as the application makes it: the store of the data folder (or of `root`),
// the real recorder helper and Qt's dialogs.
struct DemoSettings {
    explicit DemoSettings(const std::optional<std::filesystem::path>& root);
    ~DemoSettings();
    brimlark::SettingsController& controller() const;

    brimlark::SettingsStore store;
    brimlark::RecorderHelper helper;
    brimlark::QtPrompts prompts{nullptr};
    std::unique_ptr<brimlark::ShellSettingsController> settings;
};

// Runs the event loop until the worker pool's queries (the helper's microphones) have answered.
void settleQueries();

int settingsCommand(const QStringList& arguments);
