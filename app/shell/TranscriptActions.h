#pragma once
// The stored literals and small rules of a recording's transcript actions (the workflow's
// runOnDeviceAutoTranscription, the local-transcription prompt and the cloud transcript).

#include <QLocale>

#include <string>

namespace brimlark {

// Written into every on-device transcript document; readers of older files match on them, so
// they stay as they are even though this computer's engine is another one.
inline constexpr const char* kOnDeviceTranscriptProvider = "apple";
inline constexpr const char* kOnDeviceTranscriptModel = "apple-speech-on-device";
// "Brimlark.Transcript" code 5: the engine's output is not UTF-8.
inline constexpr long kUnreadableTranscriptCode = 5;
// Sent with every cloud transcript request.
inline constexpr const char* kCloudTranscriptPrompt =
    "Brimlark recording transcript. Preserve product names, keyboard shortcuts, app names, and technical terms.";
// The two speech-settings links tried first; the desktop's settings opener reports that it has
// neither on this computer, and Brimlark's own recording settings open instead.
inline constexpr const char* kDictationSettingsLink =
    "x-apple.systempreferences:com.apple.Keyboard-Settings.extension?Dictation";
inline constexpr const char* kKeyboardDictationSettingsLink =
    "x-apple.systempreferences:com.apple.preference.keyboard?Dictation";
inline constexpr const char* kRecordingSettingsCategory = "recording";

// The language sent with a cloud transcript: the locale's language code, "" for the C locale.
std::string cloudTranscriptLanguage(const QLocale& locale);

} // namespace brimlark
