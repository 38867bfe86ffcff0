#pragma once
// Per-recording presentation choices (today only whether auto zoom applies), kept
// in a small side file next to the recording: "<stem>.presentation.json".

#include <filesystem>
#include <string>

namespace brimlark {

class NotificationCenter;

struct PresentationSpec {
    struct Zoom {
        bool enabled = false;
        bool operator==(const Zoom&) const = default;
    };
    int version = 1;
    Zoom zoom;
    bool operator==(const PresentationSpec&) const = default;
};

inline constexpr const char* kPresentationDidUpdateNotification = "BrimlarkPresentationDidUpdate";

class PresentationStore {
public:
    static PresentationStore& shared();
    explicit PresentationStore(NotificationCenter& center);

    static std::filesystem::path presentationURL(const std::string& recordingPath);

    // Writes atomically (an older file stays whole on failure), then posts
    // "BrimlarkPresentationDidUpdate" with the recording path. Throws on failure,
    // and then posts nothing.
    std::filesystem::path save(const PresentationSpec& spec, const std::string& recordingPath);

    // The stored spec, or the default (zoom off) when the file is missing or invalid.
    PresentationSpec spec(const std::string& recordingPath) const;

    // Lenient about absent or null members, strict about types; throws json::DecodeError.
    static PresentationSpec decode(const std::string& text);
    static std::string encode(const PresentationSpec& spec);

private:
    NotificationCenter& center_;
};

} // namespace brimlark
