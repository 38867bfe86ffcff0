#pragma once
// The real objects behind the window recording flow: the picker, the lookup among the windows on
// screen (off the main thread), the configuration window, the settings store and the capture
// manager. Main thread only.

#include "app/shell/WindowRecordingFlow.h"

#include <functional>
#include <memory>

namespace brimlark {

class CaptureManager;
class SettingsStore;

// The one recording configuration window of the application.
class ShellRecordingConfig final : public RecordingConfigPresenter {
public:
    void present(const ResolvedWindow& window, const RecordingOptions& options, RecordingConfigCallbacks callbacks) override;
    bool isOpen() const override;
    void updateWindow(const ResolvedWindow& window) override;
    std::optional<CaptureRect> selectedCaptureRect() const override;
};

class ShellWindowFlowHost final : public WindowFlowHost {
public:
    ShellWindowFlowHost(SettingsStore& store, std::function<CaptureManager*()> captureManager,
                        std::function<void()> showSettingsWindow);
    ~ShellWindowFlowHost() override;

    void presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) override;
    void resolveWindow(std::uint32_t windowID, std::function<void(std::optional<ResolvedWindow>)> done) override;
    RecordingConfigPresenter& configWindow() override { return m_config; }
    const AppSettings& settings() const override;
    void saveSettings(const AppSettings& settings) override;
    void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) override;
    std::function<void()> settingsWindowOpener() const override { return m_showSettingsWindow; }

private:
    SettingsStore& m_store;
    std::function<CaptureManager*()> m_captureManager;
    std::function<void()> m_showSettingsWindow;
    ShellRecordingConfig m_config;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace brimlark
