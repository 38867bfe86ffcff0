#include "SpeechRecognition.h"

#include "SpeechAudio.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace brimlark::platform {

namespace {

namespace fs = std::filesystem;

// pocketsphinx's feature frames: 100 per second, 10 ms of audio each.
constexpr int kFramesPerSecond = 100;
constexpr std::size_t kSamplesPerFrame = kSpeechSampleRate / kFramesPerSecond;
constexpr std::size_t kShortestPauseFrames = 30;
constexpr std::size_t kSilenceMarginFrames = 30;
constexpr std::size_t kShortestCutFrames = 15 * kFramesPerSecond;
constexpr std::size_t kLongestUtteranceFrames = 30 * kFramesPerSecond;

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Debian's layout: <root>/en-us/ holds the acoustic model folder en-us/, the
// language model en-us.lm.bin and the dictionary cmudict-en-us.dict.
std::optional<SpeechModel> modelInFolder(const fs::path& root, const std::string& tag) {
    const fs::path folder = root / tag;
    SpeechModel model{.tag = tag,
                      .acousticModel = (folder / tag).string(),
                      .languageModel = (folder / (tag + ".lm.bin")).string(),
                      .dictionary = (folder / ("cmudict-" + tag + ".dict")).string()};
    std::error_code ignored;
    if (!fs::is_directory(model.acousticModel, ignored) || !fs::is_regular_file(model.languageModel, ignored) ||
        !fs::is_regular_file(model.dictionary, ignored))
        return std::nullopt;
    return model;
}

// The installed models' tags, sorted.
std::vector<std::string> installedTags() {
    std::vector<std::string> tags;
    std::error_code error;
    const fs::path root = speechModelRoot();
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (modelInFolder(root, name)) tags.push_back(name);
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

// "en_US.UTF-8@euro" gives {"en", "us"}.
std::pair<std::string, std::string> languageAndRegion(const std::string& identifier) {
    const std::string base = identifier.substr(0, identifier.find_first_of(".@"));
    const auto split = base.find_first_of("_-");
    if (split == std::string::npos) return {lowercase(base), ""};
    const auto regionEnd = base.find_first_of("_-", split + 1);
    return {lowercase(base.substr(0, split)), lowercase(base.substr(split + 1, regionEnd - split - 1))};
}

bool isFiller(const std::string& word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+';
}

// "read(2)" is the dictionary's second pronunciation of "read".
std::string plainWord(std::string word) {
    if (!word.empty() && word.back() == ')') {
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0) word.erase(open);
    }
    return word;
}

// Utterance bounds in frames. Speech is cut in the middle of every pause of at
// least 0.3 s, as a speaker's sentences are, which gives the language model its
// sentence starts; an utterance still longer than 30 s is cut at its quietest
// frame after 15 s, so the lattice and its posteriors stay cheap.
std::vector<std::pair<std::size_t, std::size_t>> utterances(const std::vector<std::int16_t>& samples) {
    const std::size_t frames = samples.size() / kSamplesPerFrame + (samples.size() % kSamplesPerFrame ? 1 : 0);
    std::vector<double> energy(frames, 0.0);
    for (std::size_t i = 0; i < samples.size(); ++i) energy[i / kSamplesPerFrame] += double(samples[i]) * samples[i];
    if (frames == 0) return {};

    // Quiet: within 10 dB of the recording's floor (its 10th percentile frame).
    std::vector<double> sorted = energy;
    std::nth_element(sorted.begin(), sorted.begin() + frames / 10, sorted.end());
    const double quietLimit = std::max(sorted[frames / 10] * 10.0, double(kSamplesPerFrame) * 100.0);
    std::vector<std::size_t> cuts;
    for (std::size_t f = 0; f < frames;) {
        if (energy[f] >= quietLimit) {
            ++f;
            continue;
        }
        std::size_t end = f;
        while (end < frames && energy[end] < quietLimit) ++end;
        if (end - f >= kShortestPauseFrames && f > 0 && end < frames) cuts.push_back((f + end) / 2);
        f = end;
    }
    cuts.push_back(frames);

    std::vector<std::pair<std::size_t, std::size_t>> bounds;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        while (cut - start > kLongestUtteranceFrames) {
            std::size_t quietest = start + kShortestCutFrames;
            for (std::size_t f = quietest + 1; f < start + kLongestUtteranceFrames; ++f)
                if (energy[f] < energy[quietest]) quietest = f;
            bounds.emplace_back(start, quietest);
            start = quietest;
        }
        bounds.emplace_back(start, cut);
        start = cut;
    }
    // The decoder hears each utterance from a little before its first sound to a
    // little after its last: long silence (digital zero above all) would skew its
    // running cepstral mean. Frame numbers stay those of the file.
    std::vector<std::pair<std::size_t, std::size_t>> trimmed;
    for (auto [first, end] : bounds) {
        std::size_t a = first, b = end;
        while (a < b && energy[a] < quietLimit) ++a;
        while (b > a && energy[b - 1] < quietLimit) --b;
        if (a == b) continue;  // nothing but silence
        trimmed.emplace_back(a - std::min(a - first, kSilenceMarginFrames), std::min(end, b + kSilenceMarginFrames));
    }
    return trimmed;
}

void quietEngineLogs() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

Error modelUnusable(const std::string& why = {}) {
    return Error(kSpeechErrorDomain, speechModelUnusable,
                 "The speech recognition model could not be loaded" + (why.empty() ? "." : ": " + why));
}

// The files of an acoustic model folder that the engine reads, where present.
constexpr const char* kAcousticModelFiles[] = {"feat.params", "mdef",      "means",           "variances",
                                               "transition_matrices", "sendump", "mixture_weights", "noisedict",
                                               "lda",         "mllr_matrix"};

// The engine seeks in its model files and trusts the counts and lengths it reads there. A file
// that is not a plain one (a FIFO, a device, a socket) cannot be sought in: the engine then reads
// counts from the wrong place and takes the whole process down, and a FIFO nobody writes holds its
// open for ever. So the type of each file it will read is looked up first, which opens nothing, and
// anything but a plain file is refused. A plain file is then opened here as the engine would open
// it: a model on a disk that never answers blocks in this open, where a cancelled task is let go.
// `why` follows the file's name: " is not a plain file", ": Permission denied".
Error modelUnreadable(const fs::path& file, const std::string& why) {
    return Error(kSpeechErrorDomain, speechModelUnusable, "The speech model can't be read: " + file.string() + why + ".");
}

void refuseModelFilesThatAreNotPlain(const SpeechModel& model) {
    std::vector<fs::path> files{model.languageModel, model.dictionary};
    for (const char* name : kAcousticModelFiles) {
        const fs::path file = fs::path(model.acousticModel) / name;
        std::error_code absent;
        if (fs::symlink_status(file, absent).type() != fs::file_type::not_found && !absent) files.push_back(file);
    }
    for (const auto& file : files) {
        struct stat facts {};
        const auto failed = [&file] { return modelUnreadable(file, std::string(": ") + std::strerror(errno)); };
        if (::stat(file.c_str(), &facts) != 0) throw failed();
        if (!S_ISREG(facts.st_mode)) throw modelUnreadable(file, " is not a plain file");
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw failed();
        const bool plain = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
        ::close(fd);
        if (!plain) throw modelUnreadable(file, " is not a plain file");
    }
}

} // namespace

std::string speechModelRoot() {
    const char* root = std::getenv("BRIMLARK_SPEECH_MODEL_ROOT");
    return root && *root ? root : "/usr/share/pocketsphinx/model";
}

std::optional<SpeechModel> speechModelForLocale(const std::string& localeIdentifier) {
    const auto [language, region] = languageAndRegion(localeIdentifier);
    if (language.empty()) return std::nullopt;
    const fs::path root = speechModelRoot();
    if (!region.empty())
        if (auto exact = modelInFolder(root, language + "-" + region)) return exact;
    for (const auto& tag : installedTags())
        if (tag == language || tag.rfind(language + "-", 0) == 0) return modelInFolder(root, tag);
    return std::nullopt;
}

std::optional<SpeechModel> defaultSpeechModel() {
    if (auto own = speechModelForLocale(processLocaleIdentifier())) return own;
    const auto tags = installedTags();
    if (tags.empty()) return std::nullopt;
    return modelInFolder(speechModelRoot(), tags.front());
}

std::string processLocaleIdentifier() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// ---- the decoder -------------------------------------------------------------

struct SpeechDecoder::Engine {
    ps_decoder_t* decoder = nullptr;
    ~Engine() {
        if (decoder) ps_free(decoder);
    }
};

SpeechDecoder::SpeechDecoder(const SpeechModel& model) : engine_(std::make_unique<Engine>()) {
    quietEngineLogs();
    refuseModelFilesThatAreNotPlain(model);
    // At most 3000 active HMMs a frame and a 10-frame phone look-ahead halve the
    // decoding time against the library's defaults without costing words
    // (bench/transcribe.sh). Silence stays in the features, so frame numbers are
    // times in the file; the best-path pass gives the words their posteriors.
    // Dither keeps digitally silent samples (synthetic speech, muted stretches)
    // from turning into extreme cepstra; its fixed seed keeps results repeatable.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                                   model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-logfn",
                                   "/dev/null", "-remove_silence", "no", "-bestpath", "yes", "-maxhmmpf", "3000",
                                   "-pl_window", "10", "-dither", "yes", "-seed", "1", nullptr);
    if (!config) throw modelUnusable();
    engine_->decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (!engine_->decoder) throw modelUnusable();
}

SpeechDecoder::~SpeechDecoder() = default;

std::vector<SpeechWord> SpeechDecoder::decode(const std::vector<std::int16_t>& samples,
                                              const std::function<bool(const std::vector<SpeechWord>&)>& afterUtterance) {
    ps_decoder_t* ps = engine_->decoder;
    logmath_t* logmath = ps_get_logmath(ps);
    std::vector<SpeechWord> words;
    const auto bounds = utterances(samples);
    // The engine numbers its frames on from one utterance to the next, counting only what it was
    // fed: a segment's frame minus the frames of the earlier utterances is its frame within its own
    // utterance, which starts at `firstFrame` of the file.
    int earlierFrames = 0;
    for (std::size_t u = 0; u < bounds.size(); ++u) {
        const auto [firstFrame, endFrame] = bounds[u];
        const std::size_t from = firstFrame * kSamplesPerFrame;
        const std::size_t to = std::min(samples.size(), endFrame * kSamplesPerFrame);
        if (ps_start_utt(ps) < 0) throw modelUnusable();
        // Fed as a stream: the running cepstral mean then carries over from one
        // utterance to the next, which hears words better than a mean per utterance.
        ps_process_raw(ps, samples.data() + from, to - from, FALSE, FALSE);
        ps_end_utt(ps);
        const int utteranceFrames = ps_get_n_frames(ps);
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            const std::string word = ps_seg_word(seg);
            if (isFiller(word)) continue;
            int startFrame = 0, lastFrame = 0;
            ps_seg_frames(seg, &startFrame, &lastFrame);
            startFrame = std::clamp(startFrame - earlierFrames, 0, utteranceFrames);
            lastFrame = std::clamp(lastFrame - earlierFrames, startFrame, utteranceFrames);
            int32 acoustic = 0, language = 0, backoff = 0;
            const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
            words.push_back(SpeechWord{
                .startSeconds = double(firstFrame + startFrame) / kFramesPerSecond,
                .durationSeconds = double(lastFrame - startFrame + 1) / kFramesPerSecond,
                .text = plainWord(word),
                .confidence = static_cast<float>(std::isfinite(posterior) ? std::clamp(posterior, 0.0, 1.0) : 0.0),
            });
        }
        earlierFrames += utteranceFrames;
        if (u + 1 < bounds.size() && afterUtterance && !afterUtterance(words)) break;
    }
    return words;
}

// ---- recognition tasks ---------------------------------------------------------

namespace {
std::string joined(const std::vector<SpeechWord>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word.text;
    return text;
}

// A cancelled engine that is merely slow ends at its next utterance or audio packet; one
// that has not ended after this long is taken to be stuck.
constexpr auto kLetGoPatience = std::chrono::seconds(10);

// The threads let go and not yet ended, by model folder. Never destroyed, since such a
// thread may outlive static destruction; the threads themselves only touch their own ends.
struct LetGoThreads {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<SpeechThreadEnd>> endByModel;
};

LetGoThreads& letGoThreads() {
    static auto* threads = new LetGoThreads;
    return *threads;
}

// Waits a while for a thread of the same model that was let go (the next window of a long
// recording after a slow one that timed out), and refuses when it still runs.
void refuseWhileLetGoThreadRuns(const std::string& modelFolder) {
    auto& threads = letGoThreads();
    std::shared_ptr<SpeechThreadEnd> end;
    {
        std::lock_guard guard(threads.lock);
        const auto found = threads.endByModel.find(modelFolder);
        if (found == threads.endByModel.end()) return;
        end = found->second;
    }
    {
        // Once found stuck, it is not waited for again.
        std::unique_lock wait(end->lock);
        if (!end->stuck && !end->changed.wait_for(wait, kLetGoPatience, [&] { return end->ended; })) end->stuck = true;
        if (!end->ended)
            throw Error(kSpeechErrorDomain, speechModelBusy,
                        "An earlier recognition is still reading the speech model and does not answer.");
    }
    std::lock_guard guard(threads.lock);
    const auto found = threads.endByModel.find(modelFolder);
    if (found != threads.endByModel.end() && found->second == end) threads.endByModel.erase(found);
}
} // namespace

std::shared_ptr<SpeechRecognitionTask> SpeechRecognitionTask::start(SpeechModel model, std::string path,
                                                                     bool reportPartialResults,
                                                                     SpeechResultHandler handler) {
    refuseWhileLetGoThreadRuns(model.acousticModel);
    std::shared_ptr<SpeechRecognitionTask> task(new SpeechRecognitionTask());
    task->modelFolder_ = model.acousticModel;
    // The thread holds copies and the shared flags, never the task itself.
    task->thread_ = std::thread([model = std::move(model), path = std::move(path), reportPartialResults,
                                 handler = std::move(handler), cancelled = task->cancelled_,
                                 end = task->end_] {
        struct SayEnded {
            const std::shared_ptr<SpeechThreadEnd>& end;
            ~SayEnded() {
                std::lock_guard guard(end->lock);
                end->ended = true;
                end->changed.notify_all();
            }
        } sayEnded{end};
        try {
            const auto samples = decodeSpeechAudio(path, cancelled.get());
            SpeechDecoder decoder(model);
            auto words = decoder.decode(samples, [&](const std::vector<SpeechWord>& sofar) {
                if (cancelled->load()) return false;
                if (reportPartialResults) {
                    const SpeechRecognitionResult partial{.words = sofar, .formattedText = joined(sofar)};
                    handler(&partial, nullptr);
                }
                return !cancelled->load();
            });
            if (cancelled->load()) return;
            const SpeechRecognitionResult final{.words = words, .formattedText = joined(words), .isFinal = true};
            handler(&final, nullptr);
        } catch (const Error& error) {
            if (!cancelled->load()) handler(nullptr, &error);
        } catch (const std::exception& other) {
            const Error error(kSpeechErrorDomain, speechModelUnusable, other.what());
            if (!cancelled->load()) handler(nullptr, &error);
        }
    });
    return task;
}

void SpeechRecognitionTask::cancel() { cancelled_->store(true); }

void SpeechRecognitionTask::letGo() {
    cancel();
    if (letGo_) return;
    letGo_ = true;
    auto& threads = letGoThreads();
    std::lock_guard guard(threads.lock);
    threads.endByModel.insert_or_assign(modelFolder_, end_);
}

SpeechRecognitionTask::~SpeechRecognitionTask() {
    cancel();
    if (!thread_.joinable()) return;
    // The last owner let go inside the handler: the thread ends right after it.
    if (letGo_ || thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

} // namespace brimlark::platform
