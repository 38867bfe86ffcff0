#pragma once
// The real objects behind the window recording flow: the picker, the lookup among the windows on
// screen (off the main thread), the settings store and the capture manager. Until the
// configuration window exists, a stand-in records the looked-up window at once with the prepared
// options. Main thread only.

#include "app/shell/WindowRecordingFlow.h"

#include <functional>
#include <memory>

namespace brimlark {

class CaptureManager;
class SettingsStore;

// Records at once instead of asking; never open.
class ImmediateRecordingConfig final : public RecordingConfigPresenter {
public:
    using Start = std::function<void(const CaptureRect&, const RecordingOptions&)>;
    explicit ImmediateRecordingConfig(Start start) : m_start(std::move(start)) {}
    void present(const ResolvedWindow& window, const RecordingOptions& options, RecordingConfigCallbacks) override;
    bool isOpen() const override { return false; }
    void updateWindow(const ResolvedWindow&) override {}
    std::optional<CaptureRect> selectedCaptureRect() const override { return std::nullopt; }

private:
    Start m_start;
};

class ShellWindowFlowHost final : public WindowFlowHost {
public:
    ShellWindowFlowHost(SettingsStore& store, std::function<CaptureManager*()> captureManager);
    ~ShellWindowFlowHost() override;

    void presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) override;
    void resolveWindow(std::uint32_t windowID, std::function<void(std::optional<ResolvedWindow>)> done) override;
    RecordingConfigPresenter& configWindow() override { return m_config; }
    const AppSettings& settings() const override;
    void saveSettings(const AppSettings& settings) override;
    void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) override;

private:
    SettingsStore& m_store;
    std::function<CaptureManager*()> m_captureManager;
    ImmediateRecordingConfig m_config;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace brimlark
