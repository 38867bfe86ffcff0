/*
 * Turns a recording's timed words into captions, with file work on a worker pool and results
 * handed on through callbacks. generateTrack gets the words from transcriptWords, which takes them
 * from the side file or transcribes, stores the result and reads the file back; it then has
 * segment cut them and saves the track. segment relies on words in start order: it groups them,
 * closedCaption builds each caption, and bridgeSegmentGaps stretches the ends. resegmentTrack
 * enters at segment with the words a track already carries. One shared Run object holds a run's
 * state between steps, while the stores and the pool are only borrowed and must outlive the run.
 */
#include "CaptionGeneration.h"

#include "OnDeviceTranscriber.h"
#include "TranscriptDocument.h"
#include "TranscriptStore.h"
#include "TranscriptJsonFields.h"
#include "TranscriptText.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Uuid.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

namespace brimlark {

using json::Json;
using transcript_json::member;
using transcript_json::stringMember;

namespace CaptionPipelineError {
Error transcriptionFailed(const std::string& message) {
    return Error(kCaptionPipelineErrorDomain, transcriptionFailedCode,
                 message.empty() ? "Transcription failed. Try again." : message);
}
Error noSpeech() {
    return Error(kCaptionPipelineErrorDomain, noSpeechCode, "No speech was detected in this recording.");
}
// Compares the domain only, so either code passes. failureMessage uses this to decide whether an
// error's own text may be shown.
bool isCaptionPipelineError(const Error& error) { return error.domain() == kCaptionPipelineErrorDomain; }
} // namespace CaptionPipelineError

CaptionTranscription CaptionTranscription::onDevice() {
    // The locale is read once, here, so a run keeps it even if the user's setting changes
    // meanwhile. The store and pool are pointers to shared instances that the struct does not own.
    return {OnDeviceTranscriber::transcribeJSON, currentLocaleIdentifier(), &TranscriptStore::shared(),
            &WorkerPool::shared()};
}

namespace {

constexpr const char* kGenerationLogLabel = "Captions";

// One row per preset, found by casting the preset to an index without a range check. A new preset
// therefore needs its row at the same position as in the enum, and reordering either side gives
// presets each other's values.
struct TemplateValues {
    std::size_t maximumWords;
    CaptionAnimationType animation;
};

// Indexed in CaptionStylePreset order.
constexpr std::array<TemplateValues, 5> kTemplates = {{{3, CaptionAnimationType::fade},
                                                       {3, CaptionAnimationType::kineticWord},
                                                       {2, CaptionAnimationType::punchScale},
                                                       {3, CaptionAnimationType::smoothBlur},
                                                       {6, CaptionAnimationType::fade}}};

// The value of the first of `keys` the object has, whatever it is; null when it
// has none of them.
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys)
        if (const Json* value = member(object, key)) return value;
    return nullptr;
}

// The elements when `value` is a list of objects only; none otherwise.
std::optional<std::vector<const Json*>> objectList(const Json* value) {
    // An empty list gives an empty vector, not none, so a transcript with no segments still counts
    // as read. The pointers lead into the parsed JSON, which has to stay alive and unchanged while
    // they are used.
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<const Json*> out;
    for (const auto& element : *value) {
        // One element that is no object rejects the whole list. For "segments" that makes the file
        // unreadable; for a segment's "words" it makes the caller spread the segment's text
        // instead.
        if (!element.is_object()) return std::nullopt;
        out.push_back(&element);
    }
    return out;
}

// Text from the first of `keys` that holds text, trimmed; empty when none does.
std::string trimmedText(const Json& object, std::initializer_list<std::string_view> keys) {
    // The first key holding text ends the search even when that text trims to nothing, so later
    // keys are not a fallback for blank text.
    for (const auto key : keys)
        if (const std::string* text = stringMember(object, key)) return transcript_text::trimmed(*text);
    return {};
}

// Words spread evenly over one transcript segment without a usable word list.
void appendSegmentWords(const Json& object, const std::string& text, double confidence,
                        std::vector<CaptionWord>& into) {
    using Pipeline = CaptionGenerationPipeline;
    // Segments take the camel-case millisecond keys only.
    const bool milliseconds = member(object, "startMs") || member(object, "endMs");
    // A missing start counts as 0 and a missing end as the start. With startMs 1000 and endMs
    // 2000, the text "one two three four" runs from 1.0 to 2.0 s and each word gets 0.25 s, the
    // second from 1.25 to 1.5.
    const double startValue = Pipeline::numeric(member(object, milliseconds ? "startMs" : "start")).value_or(0);
    const double endValue = Pipeline::numeric(member(object, milliseconds ? "endMs" : "end")).value_or(startValue);
    const double scale = milliseconds ? 1000.0 : 1.0;
    const double start = std::max(startValue / scale, 0.0);
    const double end = std::max(endValue / scale, start + Pipeline::kMinimumWordDuration);
    const auto pieces = Pipeline::splitWords(text);
    // A single piece takes the whole span and keeps the full confidence, because no timing inside
    // the segment had to be estimated.
    if (pieces.size() < 2) {
        into.push_back({text, start, end, confidence});
        return;
    }
    // The end was already raised to the minimum above, but subtracting the start again can round
    // to slightly less, so the minimum is applied once more.
    const double duration = std::max(end - start, Pipeline::kMinimumWordDuration);
    const double n = static_cast<double>(pieces.size());
    // Each end uses the same formula as the next word's start, so neighbours meet without a gap
    // and no pause is seen inside the segment. The lowered confidence also affects emphasis: the
    // default 0.7 becomes 0.574, below the 0.78 needed, and a segment needs about 0.952 for its
    // spread words to qualify.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        into.push_back({pieces[i], start + duration * static_cast<double>(i) / n,
                        start + duration * static_cast<double>(i + 1) / n,
                        confidence * Pipeline::kSpreadConfidenceFactor});
}

bool endsWithAnyOf(const std::string& text, std::string_view characters) {
    // A multi-byte UTF-8 character never ends in an ASCII byte, so the last byte decides.
    return !text.empty() && characters.find(text.back()) != std::string_view::npos;
}

// Builds one caption from a group of words. The group must not be empty, since its first and last
// words give the times; segment's flush sees to that.
CaptionSegment closedCaption(const std::vector<CaptionWord>& words, CaptionStylePreset preset,
                             CaptionPosition position) {
    using Pipeline = CaptionGenerationPipeline;
    CaptionSegment segment;
    std::set<std::string> seen;
    for (const auto& word : words) {
        if (!segment.text.empty()) segment.text += ' ';
        segment.text += word.text;
        // A confidence of exactly 0.78 still qualifies. The word's text is already in the caption
        // by now, so skipping affects emphasis only.
        if (word.confidence < Pipeline::kEmphasisConfidence) continue;
        // Length, stop words and duplicates are all judged on the match key, and the key, not the
        // spelling in the caption, is what gets stored. Whatever looks up emphasised words has to
        // compare keys too.
        const std::string key = transcript_text::matchKey(word.text);
        if (transcript_text::charactersFromEnd(key).size() < Pipeline::kEmphasisMinimumCharacters ||
            Pipeline::isStopWord(key))
            continue;
        // The set lets a repeated word in once, while the vector keeps the order of first
        // appearance.
        if (seen.insert(key).second) segment.emphasizedWords.push_back(key);
    }
    segment.startTime = words.front().startTime;
    // The minimum can push the end past the next caption's start. bridgeSegmentGaps leaves such an
    // overlap as it is, and segment passes the result through sequentialSegments last.
    segment.endTime = std::max(words.back().endTime, segment.startTime + Pipeline::kMinimumCaptionDuration);
    segment.words = words;
    segment.position = position;
    segment.animationType = Pipeline::animation(preset);
    return segment;
}

// Rounds down, so a stamp is never later than the clock it was read from.
Date wholeSecondNow() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

void logFailedSave(const std::string& what, const std::exception& error) {
    qWarning().noquote() << QStringLiteral("%1: %2 was not saved: %3")
                                .arg(kGenerationLogLabel, QString::fromStdString(what), QString::fromUtf8(error.what()));
}

// What became of a transcription's result on the worker.
struct Converted {
    // With neither member set, the transcription was empty and the file was left alone because it
    // already has words.
    std::optional<TranscriptDocument> document;  // with segments: the store saves it
    bool rawWritten = false;                     // without: its text went to the file
};

} // namespace

std::size_t CaptionGenerationPipeline::maximumWords(CaptionStylePreset preset) {
    return kTemplates[static_cast<std::size_t>(preset)].maximumWords;
}

CaptionAnimationType CaptionGenerationPipeline::animation(CaptionStylePreset preset) {
    return kTemplates[static_cast<std::size_t>(preset)].animation;
}

bool CaptionGenerationPipeline::isStopWord(std::string_view key) {
    // Entries must be written as matchKey yields them, because closedCaption looks up keys and not
    // raw words. The transparent std::less<> allows the lookup by string_view without building a
    // string.
    static const std::set<std::string, std::less<>> stopWords = {
        "about", "after", "again", "because", "before", "could", "every", "going", "there", "these", "those",
        "thing", "things", "under", "where", "which", "while", "would", "your", "youre", "their", "theyre"};
    return stopWords.contains(key);
}

std::optional<double> CaptionGenerationPipeline::numeric(const Json* value) {
    // Callers pass lookup results straight in, a null pointer for a missing key included, and
    // supply their own default with value_or.
    const auto number = TranscriptDocument::doubleValue(value);
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::vector<std::string> CaptionGenerationPipeline::splitWords(std::string_view text) {
    return transcript_text::words(text);
}

std::optional<CaptionWord> CaptionGenerationPipeline::captionWord(const Json& object, double defaultConfidence) {
    CaptionWord word;
    word.text = trimmedText(object, {"word", "text"});
    if (word.text.empty()) return std::nullopt;
    // Any millisecond key says the unit, whatever its value.
    const bool milliseconds = firstPresent(object, {"startMs", "start_ms", "endMs", "end_ms"}) != nullptr;
    // For startMs 1200 and endMs 1500 the word runs from 1.2 to 1.5 s. Without an end it takes the
    // start, and the minimum below makes it 1.2 to 1.28 s. A negative start becomes 0.
    const double startValue = numeric(firstPresent(object, {"startMs", "start_ms", "start"})).value_or(0);
    const double endValue = numeric(firstPresent(object, {"endMs", "end_ms", "end"})).value_or(startValue);
    const double scale = milliseconds ? 1000.0 : 1.0;
    word.startTime = std::max(startValue / scale, 0.0);
    word.endTime = std::max(endValue / scale, word.startTime + kMinimumWordDuration);
    word.confidence = numeric(member(object, "confidence")).value_or(defaultConfidence);
    return word;
}

std::optional<std::vector<CaptionWord>> CaptionGenerationPipeline::parseTranscriptWords(
    const std::filesystem::path& file) {
    Json root;
    try {
        root = json::parseDocument(readFile(file));
    } catch (const Error&) {
        return std::nullopt;
    }
    // None here means the file is no usable transcript, while an empty vector means a readable one
    // without words. transcriptWords treats both as having no words.
    if (!root.is_object()) return std::nullopt;
    const auto segments = objectList(member(root, "segments"));
    if (!segments) return std::nullopt;

    std::vector<CaptionWord> words;
    for (const Json* segment : *segments) {
        const std::string text = trimmedText(*segment, {"text", "substring"});
        // A segment without text is skipped entirely, even if it has a word list.
        if (text.empty()) continue;
        // Serves as the default for words without a confidence of their own, and as the base for
        // spread words.
        const double confidence = numeric(member(*segment, "confidence")).value_or(kDefaultSegmentConfidence);
        std::size_t found = 0;
        if (const auto wordObjects = objectList(member(*segment, "words"))) {
            for (const Json* object : *wordObjects)
                if (auto word = captionWord(*object, confidence)) {
                    words.push_back(std::move(*word));
                    ++found;
                }
        }
        // Counts usable words rather than testing for a list, so a list whose objects all lack
        // text still falls back to the segment's text.
        if (found == 0) appendSegmentWords(*segment, text, confidence, words);
    }
    // segment measures pauses between neighbours, so it needs this order even when segments
    // overlap in the file. The stable sort keeps words with equal starts in file order.
    std::stable_sort(words.begin(), words.end(),
                     [](const CaptionWord& a, const CaptionWord& b) { return a.startTime < b.startTime; });
    return words;
}

// With a limit of 3, "Well, hello there, my friend." closes after "there," on the limit and after
// "friend." on the full stop. The comma after "Well" does not close anything, because a caption of
// one word stays open at a clause end.
std::vector<CaptionSegment> CaptionGenerationPipeline::segment(const std::vector<CaptionWord>& words,
                                                               CaptionStylePreset preset, CaptionPosition position) {
    const std::size_t limit = maximumWords(preset);
    std::vector<CaptionSegment> result;
    std::vector<CaptionWord> current;
    const auto flush = [&] {
        if (current.empty()) return;
        result.push_back(closedCaption(current, preset, position));
        current.clear();
    };
    for (const auto& word : words) {
        // Tested before the word is added, so the word after the pause opens the next caption. A
        // pause of exactly 0.55 s does not split.
        if (!current.empty() && word.startTime - current.back().endTime > kPauseThreshold) flush();
        current.push_back(word);
        const bool sentenceEnd = endsWithAnyOf(word.text, ".!?");
        const bool clauseEnd = endsWithAnyOf(word.text, ",;:");
        if (current.size() >= limit || sentenceEnd || (clauseEnd && current.size() > 1)) flush();
    }
    // The last group may have met neither the limit nor punctuation, and would be lost without
    // this.
    flush();
    return sequentialSegments(bridgeSegmentGaps(std::move(result), kGapHold));
}

std::vector<CaptionSegment> CaptionGenerationPipeline::bridgeSegmentGaps(std::vector<CaptionSegment> segments,
                                                                         double maxHold) {
    // Keeps back() below from being called on an empty list.
    if (segments.empty()) return segments;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        auto& segment = segments[i];
        const double next = segments[i + 1].startTime;
        if (segment.endTime >= next) continue;  // overlapping or touching
        // With a hold of 1.5 s, a caption ending at 2.0 reaches 3.2 if the next starts there, but
        // ends at 3.5 if the next starts at 5.0. Only the caption's end moves; its words keep
        // their own times, which lets resegmentTrack measure pauses afresh.
        segment.endTime = next - segment.endTime <= maxHold ? next : segment.endTime + maxHold;
    }
    auto& last = segments.back();
    // A last caption from 10.0 to 10.6 s is extended to 11.5, while one ending at 12.0 stays.
    last.endTime = std::max(last.endTime, last.startTime + maxHold);
    return segments;
}

// ---- transcript words of a recording ---------------------------------------

void CaptionGenerationPipeline::transcriptWords(const std::string& recordingPath,
                                                const std::filesystem::path& transcriptURL, bool forceTranscription,
                                                Guard guard,
                                                std::function<void(Outcome<std::vector<CaptionWord>>)> completion,
                                                const CaptionTranscription& transcription) {
    using Words = std::vector<CaptionWord>;
    // One run's state, shared by the steps below as they hop between threads.
    struct Run {
        std::string recordingPath;
        std::filesystem::path url;
        Guard guard;
        std::function<void(Outcome<Words>)> completion;
        CaptionTranscription transcription;

        // Reads and parses the whole file on each call, so it is called from pool work only. An
        // unreadable file counts as having no words.
        Words wordsInFile() const { return parseTranscriptWords(url).value_or(Words{}); }
        void finish(Outcome<Words> outcome) const { completion(std::move(outcome)); }
        // The pending work holds `self`, since a bare `this` would not keep the Run alive once the
        // calling step has returned.
        void finishWithFileWords(const std::shared_ptr<Run>& self) const {
            transcription.pool->runThen(
                guard, [self] { return self->wordsInFile(); },
                [self](Outcome<Words> words) { self->finish(std::move(words)); });
        }
    };
    // Copies the transcription settings because the default argument is a temporary that is gone
    // when this function returns, long before the later steps run.
    auto run = std::make_shared<Run>(
        Run{recordingPath, transcriptURL, guard, std::move(completion), transcription});

    const auto converted = [run](Outcome<std::string> outcome) {
        if (!outcome.succeeded()) return run->finish(Outcome<Words>::failure(outcome.error()));
        run->transcription.pool->runThen(
            run->guard,
            [run, text = std::move(outcome.get())]() -> Converted {
                // Text that cannot be decoded leaves the document empty and is then handled like a
                // result without segments.
                std::optional<TranscriptDocument> document;
                try {
                    document = TranscriptDocument::fromProviderJSON(text, run->recordingPath,
                                                                    TranscriptSource::onDevice, "", "",
                                                                    run->transcription.locale);
                } catch (const json::DecodeError&) {
                }
                if (document && !document->segments.empty()) return {std::move(document), false};
                // An empty result never replaces a transcript that has words.
                if (!run->wordsInFile().empty()) return {};
                try {
                    writeFileAtomically(run->url, text);
                } catch (const Error& e) {
                    throw CaptionPipelineError::transcriptionFailed(e.message());
                }
                return {std::nullopt, true};
            },
            [run](Outcome<Converted> result) {
                if (!result.succeeded()) return run->finish(Outcome<Words>::failure(result.error()));
                Converted& value = result.get();
                if (value.document) {
                    // A failed save is logged and does not end the run; the words are then
                    // whatever the file holds. They are read back from the file instead of taken
                    // from the document, so transcriptURL must name the file the store writes for
                    // this recording.
                    try {
                        run->transcription.store->save(*value.document, run->recordingPath);
                    } catch (const Error& e) {
                        logFailedSave("The transcript of " + run->recordingPath, e);
                    }
                } else if (value.rawWritten) {
                    // The raw text was written without going through the store, so the store has
                    // to be told to announce it.
                    run->transcription.store->announceUpdate(run->recordingPath, run->url);
                } else {
                    // The words kept in the file are not delivered here: the run reports an empty
                    // result, which generateTrack turns into noSpeech.
                    return run->finish(Outcome<Words>::success({}));
                }
                run->finishWithFileWords(run);
            });
    };

    const auto transcribe = [run, converted] {
        run->transcription.transcribeJSON(
            run->recordingPath, run->transcription.locale, run->guard, [converted](Outcome<std::string> outcome) {
                try {
                    // Called only to make a stored error throw. Each failure is rewrapped as a
                    // CaptionPipelineError with its text, because failureMessage shows no other
                    // domain's message.
                    outcome.get();
                } catch (const std::exception& e) {
                    return converted(Outcome<std::string>::failure(
                        std::make_exception_ptr(CaptionPipelineError::transcriptionFailed(e.what()))));
                } catch (...) {
                    return converted(Outcome<std::string>::failure(
                        std::make_exception_ptr(CaptionPipelineError::transcriptionFailed(""))));
                }
                converted(std::move(outcome));
            });
    };

    // A forced run takes the same route with an empty list, so both cases reach transcribe from
    // the same callback.
    run->transcription.pool->runThen(
        guard, [run, forceTranscription] { return forceTranscription ? Words{} : run->wordsInFile(); },
        [run, transcribe](Outcome<Words> words) {
            // The success test must come first, since get() throws on a failed outcome.
            if (!words.succeeded() || !words.get().empty()) return run->finish(std::move(words));
            transcribe();
        });
}

// ---- the review window's sequences -----------------------------------------

double CaptionGenerationPipeline::clampedFontScale(double value) {
    // The finite test comes first because clamp would hand NaN back unchanged. Infinity therefore
    // gives 1.0, not 2.0, while 3.0 gives 2.0.
    return std::isfinite(value) ? std::clamp(value, 0.8, 2.0) : 1.0;
}

void CaptionGenerationPipeline::generateTrack(const Request& request, Guard guard,
                                              std::function<void(Outcome<CaptionTrack>)> completion,
                                              CaptionTrackStore& store, const CaptionTranscription& transcription) {
    // The callback holds the track store by reference, so the store must live until the run ends.
    transcriptWords(
        request.recordingPath, CaptionTrackStore::transcriptURL(request.recordingPath), request.forceTranscription,
        guard,
        [request, completion = std::move(completion), &store,
         language = transcription.locale](Outcome<std::vector<CaptionWord>> words) {
            try {
                // get() rethrows a failed run's error, which the outer catch passes on unchanged.
                // Captions are put in sequence again here, this time with the recording's
                // duration; if none remain, that also counts as no speech.
                auto segments = words.get().empty()
                                    ? std::vector<CaptionSegment>{}
                                    : sequentialSegments(segment(words.get(), request.preset, request.position),
                                                         recordingDuration(request.recordingPath));
                if (segments.empty()) throw CaptionPipelineError::noSpeech();
                CaptionTrack track;
                track.id = makeUUIDString();
                track.recordingId = request.recordingPath;
                track.enabled = true;
                track.stylePreset = request.preset;
                track.language = language;
                track.segments = std::move(segments);
                track.createdAt = track.updatedAt = wholeSecondNow();
                track.fontScale = clampedFontScale(request.fontScale);
                try {
                    store.save(track, request.recordingPath);
                } catch (const Error&) {
                    // The store logged it; the track is still shown.
                }
                completion(Outcome<CaptionTrack>::success(std::move(track)));
            } catch (...) {
                completion(Outcome<CaptionTrack>::failure(std::current_exception()));
            }
        },
        transcription);
}

CaptionTrack CaptionGenerationPipeline::resegmentTrack(const CaptionTrack& track, CaptionStylePreset preset,
                                                       CaptionPosition position, double fontScale,
                                                       const std::string& recordingPath, CaptionTrackStore& store) {
    std::vector<CaptionWord> words;
    // Joins the words of all captions back into one list, so old boundaries do not limit the new
    // cut: two captions of three words can become one of six. The captions must be in time order.
    for (const auto& segment : track.segments) words.insert(words.end(), segment.words.begin(), segment.words.end());
    // Starting from a copy keeps the id, recording, language and creation date.
    CaptionTrack cut = track;
    cut.stylePreset = preset;
    cut.segments = segment(words, preset, position);
    cut.updatedAt = wholeSecondNow();
    cut.fontScale = clampedFontScale(fontScale);
    cut.enabled = true;
    try {
        store.save(cut, recordingPath);
    } catch (const Error&) {
        // The store logged it; the track is still shown.
    }
    return cut;
}

CaptionGenerationPipeline::ChangeAction CaptionGenerationPipeline::actionForStyleChange(
    const std::optional<CaptionTrack>& saved, bool captionsOn) {
    // Saved captions decide first, whatever captionsOn says, so a style change transcribes only
    // when there is nothing to cut again.
    if (saved && !saved->segments.empty()) return ChangeAction::resegment;
    return captionsOn ? ChangeAction::generate : ChangeAction::nothing;
}

std::string CaptionGenerationPipeline::failureMessage(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined, so it is tested first. Null, errors of other
        // domains and other exceptions all end at the general text below.
        if (error) std::rethrow_exception(error);
    } catch (const Error& e) {
        if (CaptionPipelineError::isCaptionPipelineError(e)) return e.message();
    } catch (...) {
    }
    return "Couldn't generate captions.";
}

} // namespace brimlark
