#pragma once
// Owns a recording's transcript side file, "<stem>.transcript.json" beside the
// recording: writes it whole and atomically (pretty, sorted keys), announces each
// write with "BrimlarkTranscriptDidUpdate" and reads it back, strictly first and
// then as engine output. No cache: every read goes to the file.

#include "TranscriptDocument.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brimlark {

class NotificationCenter;

// User info: "recordingPath" (as the store was called) and "transcriptPath".
inline constexpr const char* kTranscriptDidUpdateNotification = "BrimlarkTranscriptDidUpdate";
// A save refused because the recording is no longer at its path.
inline constexpr long kRecordingGoneCode = 40;
// Whether `error` is that refusal: nothing more is written for a recording that has gone.
bool isRecordingGoneError(const std::exception& error);

class TranscriptStore {
public:
    static TranscriptStore& shared();
    // Tests pass a centre of their own.
    explicit TranscriptStore(NotificationCenter& center);

    // The side file's path: the recording's folder, its name without the last
    // extension, ".transcript.json". Touches no file.
    static std::filesystem::path transcriptURL(const std::string& recordingPath);

    // Writes the document and then posts the notification (the sender is this
    // store). Throws brimlark::Error (json::EncodeError, or "POSIX" when writing
    // fails); the previous file then stays as it was and nothing is posted.
    // A transcript is written only while its recording is there: one that ends after a
    // Delete or a rename of the movie would be an orphan that a later recording of that
    // name reads as its own. Then nothing is left at the side file's path and the error
    // is kRecordingGoneCode ("Brimlark.Transcript").
    std::filesystem::path save(const TranscriptDocument& document, const std::string& recordingPath);

    // Posts the notification for a side file someone else wrote (the caption
    // generator's raw engine output), with the same user info and sender as a save.
    void announceUpdate(const std::string& recordingPath, const std::filesystem::path& transcriptPath);

    // The side file's document; none when it is missing, unreadable, not JSON, or
    // engine output without segments and text. A file that is not a strictly valid
    // document is converted as on-device output (new id, dates of now); nothing is
    // written back. Never throws.
    // A mistimed transcript (below) is none: it is never shown, and is transcribed anew.
    std::optional<TranscriptDocument> transcript(const std::string& recordingPath) const;

    // Whether the side file holds a mistimed transcript: one our own engine made (stored as a
    // document, source "on_device", with segments) whose words end past the end of the recording
    // (an older build timed every sentence after the first too late). Only a transcript as it was
    // made counts: one anybody edited (its update date differs from its creation date, or the
    // original's backup exists), and one made to replace a mistimed transcript, are the user's to
    // keep whatever their times, so a movie whose header claims less than its sound is transcribed
    // anew at most once.
    bool hasMistimedTranscript(const std::string& recordingPath) const;

    // Copies the side file's bytes, unchanged, to "<stem>.transcript.mistimed.json" beside the
    // recording before it is transcribed anew, and returns the id of the document kept, which its
    // replacement records. None, and nothing written, when the side file no longer holds a
    // mistimed transcript or the copy cannot be written (the transcript is then not replaced).
    std::optional<std::string> keepMistimedTranscript(const std::string& recordingPath) const;

    // "<stem>.transcript.mistimed.json" beside the recording. Touches no file.
    static std::filesystem::path mistimedURL(const std::string& recordingPath);

    // Whether the document's last word ends more than half a second past `durationSeconds`.
    static bool outlastsRecording(const TranscriptDocument& document, std::optional<double> durationSeconds);

    // The side file's document as it stands, whatever its times: what a trim moves onto the cut,
    // whose recording is shorter than the words it still has to move.
    std::optional<TranscriptDocument> storedDocument(const std::string& recordingPath) const;

private:

    NotificationCenter& center_;
};

// The recording's length as its file tells it; none when the file cannot be read or does not say.
std::optional<double> recordingDuration(const std::string& recordingPath);

// The identifier of the user's locale ("en_US"), which documents record.
std::string currentLocaleIdentifier();

} // namespace brimlark
