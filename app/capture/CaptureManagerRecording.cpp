// The recording road of the capture manager: preparation, start, the recorder's
// messages and audio toggles, stop with its watchdog, and the finish that turns
// the recorder's files into a saved capture.
//
// All of it runs on the main thread. The recorder's reading threads and its
// termination thread only post to the main thread, through `lifetime_`, so
// nothing reaches a manager that has gone. Late callbacks are fenced by
// identity: a preparation by its token, a recording by its process id and path.
#include "CaptureManager.h"

#include "app/capture/NotificationSuppressor.h"
#include "app/capture/RecordingFileValidation.h"
#include "app/capture/RecordingPreflight.h"
#include "app/core/AppSettings.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/PresentationStore.h"
#include "app/core/SettingsStore.h"
#include "app/core/SharedUtilities.h"
#include "app/core/SystemInfo.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/CursorDataRecorder.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/recorder-client/RecorderProcessChannel.h"
#include "app/recorder-client/WebcamTrackRecorder.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/display/ShareableContent.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OpenFileLocation.h"
#include "platform/foundation/Uuid.h"
#include "platform/input/GlobalInput.h"
#include "platform/media/MovieProbe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iterator>

namespace brimlark {

namespace {

constexpr int kCursorSamplesPerSecond = 60;
constexpr const char* kFinishingText = "Finishing recording…";
constexpr const char* kProcessingText = "Processing recording…";
constexpr const char* kPreparingAudioText = "Preparing recording audio…";

// Clamping comes before rounding so the result fits an int: a negative limit gives 0, 0.25 gives
// 250, and anything above one day is held at 86,400,000.
int milliseconds(double seconds) { return int(std::lround(std::clamp(seconds, 0.0, 86400.0) * 1000)); }

// The result is signed: it is negative when `to` lies before `from`. The webcam offset therefore
// clamps it at zero.
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// A helper's messages and its exit reach the manager only while it lives.
using Lifetime = std::weak_ptr<CaptureManager* const>;

} // namespace

// What the recorder's exit hands to the finish: all captured at the start.
struct CaptureManager::RecorderExit {
    // Empty at launch; the recorder's termination handler fills it in before the finish is posted.
    // The finish reads a status other than 0 as a recorder that did not end cleanly.
    platform::ExitStatus status;
    // The path the recorder was told to write. The movie may end up elsewhere, so the finish
    // prefers `recordingMovedTo_` and falls back to this one.
    std::string path;
    std::string source;
    CaptureRect region;
    RecordingOptions options;
    // The recorder's own log of what it heard. It is read after the movie has been validated, to
    // tell whether an enabled audio source delivered any samples.
    std::string healthPath;
    // The folder the movie was begun in, held from before the recorder's launch.
    std::shared_ptr<const HeldFolder> folder;
};

NotificationSuppressor& CaptureManager::focus() const {
    return services_.focus ? *services_.focus : NotificationSuppressor::shared();
}

bool CaptureManager::cameraAvailable(const std::optional<std::string>& deviceID) const {
    if (services_.cameraAvailable) return services_.cameraAvailable(deviceID);
    return CameraDevices::resolve(deviceID).has_value();
}

// ---- preparation ---------------------------------------------------------

void CaptureManager::startAreaRecording(const CaptureRect& region, const std::string& source,
                                        std::optional<RecordingOptions> optionsOverride,
                                        std::optional<RecordingIntent> intent) {
    assert(isMainThread());
    // A recording passes through three phases, preparing, live and finalizing, and a new start is
    // refused in each of them. The members that follow a recording exist once per manager, so two
    // at a time would overwrite each other.
    if (activeRecording_ || isPreparingRecording() || isFinalizingRecording_) {
        if (const auto delegate = delegate_.lock())
            delegate->captureManagerDidFail(*this, kRecordingActiveTitle, "A recording is already in progress.");
        return;
    }
    // Each wait in the preparation carries a copy of this token and compares it when it resumes.
    // Dropping `preparationID_` is therefore enough to cancel: the pending step finds no match and
    // returns.
    const std::string token = makeUUIDString();
    preparationID_ = token;
    notifyStateChanged();
    // Replaced on each start made here, even by an empty value, so an intent left over from a
    // cancelled preparation does not attach itself to this recording.
    activeIntent_ = std::move(intent);
    const RecordingOptions options =
        optionsOverride ? *optionsOverride : RecordingOptions::from(store_.settings(), RecordingSourceKind::screen);

    // Both this lambda and the next use a bare `this`. They are sound only behind the QPointer
    // test in `checked`, which must stay first in its condition.
    const auto holds = [this, token] { return preparationID_ == token; };
    // The preparation is closed before the delegate is told, so the delegate already sees the
    // token gone. The error is rethrown because an exception pointer gives its message only inside
    // a catch.
    const auto failPreflight = [this](std::exception_ptr error) {
        endPreparation(true);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            if (const auto delegate = delegate_.lock())
                delegate->captureManagerDidFail(*this, kRecordingFailedTitle, userFacingError(e));
        }
        notifyStateChanged();
    };
    auto checked = [self = QPointer<CaptureManager>(this), holds, failPreflight, token, region, source,
                    options](std::exception_ptr error) {
        if (!self || !holds()) return;
        if (error) failPreflight(error);
        else self->continuePreparation(token, region, source, options);
    };
    // A supplied preflight takes the place of the built-in one. Both report through `checked`,
    // with a null exception pointer meaning that the recording may go on.
    if (services_.preflight) {
        services_.preflight->check(options, std::move(checked));
        return;
    }
    RecordingPreflight::check(options, this, [checked = std::move(checked)](Outcome<void> outcome) {
        checked(outcome.error());
    });
}

void CaptureManager::continuePreparation(const std::string& token, const CaptureRect& region,
                                         const std::string& source, const RecordingOptions& options) {
    // The token is tested twice, before the countdown appears and again when it ends, because a
    // stop can come during either wait. Without surfaces there is no countdown and the recording
    // starts at once.
    const auto countdown = [self = QPointer<CaptureManager>(this), token, region, source, options] {
        if (!self || self->preparationID_ != token) return;
        const auto completion = [self, token, region, source, options] {
            if (!self || self->preparationID_ != token) return;
            self->startRecordingAfterCountdown(region, source, options);
        };
        if (self->services_.surfaces) self->services_.surfaces->showCountdown(region, completion);
        else completion();
    };
    // An unset setting counts as off. The suppressor is called in that case too, since the
    // countdown is started from its callback and nothing else would carry the preparation on.
    const bool enabled = store_.settings().recordingSuppressNotificationsRaw.value_or(false);
    focus().activate(enabled, [self = QPointer<CaptureManager>(this), token, countdown](Outcome<void> outcome) {
        if (!self || self->preparationID_ != token) return;
        const std::exception_ptr error = outcome.error();
        if (!error) {
            countdown();
            return;
        }
        std::string reason;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reason = userFacingError(e);
        }
        // Failing to silence notifications does not by itself end the preparation: the user is
        // asked whether to record anyway. With no surfaces to ask through, the answer is taken as
        // yes.
        const bool withoutFocus =
            !self->services_.surfaces || self->services_.surfaces->askRecordWithoutFocus(reason);
        // Tested again because the question may stay open for a while, and a stop or the manager's
        // destruction in that time must win over the answer.
        if (!self || self->preparationID_ != token) return;
        if (withoutFocus) countdown();
        else self->endPreparation(true);
    });
}

// A preparation that ends without a recording: no token, no countdown, the
// shell's recording surfaces dismissed when `reportEnded`.
void CaptureManager::endPreparation(bool reportEnded) {
    // The token goes first, so a countdown completion that fires while the surfaces are being
    // closed no longer matches and cannot start a recording.
    preparationID_.reset();
    if (services_.surfaces) services_.surfaces->closeCountdown();
    notifyStateChanged();
    if (reportEnded && recordingEndedHandler) recordingEndedHandler();
}

void CaptureManager::startFullScreenRecording(std::optional<RecordingOptions> optionsOverride,
                                              std::optional<RecordingIntent> intent) {
    // The region is chosen in order of preference: the display under the pointer, the first
    // display listed, then the primary screen. If none of them can be had, the call returns
    // without starting or reporting anything.
    std::optional<CaptureRect> region;
    try {
        const auto displays = platform::currentShareableContent().displays;
        const auto pointer = platform::PointerLocator().position();
        for (const auto& display : displays) {
            const Rect& f = display.frame;
            // The right and bottom edges are exclusive, so neighbouring displays do not both claim
            // a pointer. With displays at x 0 and x 1920, each 1920 wide, a pointer at x 1920
            // belongs to the second.
            if (pointer && pointer->x >= f.x && pointer->x < f.x + f.width && pointer->y >= f.y &&
                pointer->y < f.y + f.height) {
                region = CaptureRect{f.x, f.y, f.width, f.height};
                break;
            }
        }
        if (!region && !displays.empty()) {
            const Rect& f = displays.front().frame;
            region = CaptureRect{f.x, f.y, f.width, f.height};
        }
    } catch (const std::exception&) {
        // No display list: the primary screen below, or nothing at all.
    }
    // Still empty when listing the displays threw or gave an empty list. A pointer outside all
    // displays has been settled above by taking the first one.
    if (!region) {
        const auto primary = platform::primaryScreenPixels();
        if (!primary) return;
        region = CaptureRect{double(primary->x), double(primary->y), double(primary->width), double(primary->height)};
    }
    startAreaRecording(*region, "display", std::move(optionsOverride), std::move(intent));
}

// ---- start ---------------------------------------------------------------

std::string CaptureManager::makeHealthPath(const std::string& outputPath) const {
    // The log is named after the movie: an output of `Clip.mp4` gives
    // `recording-sidecars/Clip.health.jsonl` under the user data folder. A folder that cannot be
    // made throws, which `launchRecorder` turns into a failed start.
    const std::filesystem::path folder = store_.userDataFolder() / "recording-sidecars";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.string());
    return (folder / (std::filesystem::path(outputPath).stem().string() + ".health.jsonl")).string();
}

std::vector<std::string> CaptureManager::fallbackRecordingArguments(const std::string& outputPath,
                                                                    const CaptureRect& region,
                                                                    const RecordingOptions& options) {
    // The microphone is the one option this tool is given; the others in `options` have no effect
    // on its arguments. The output path has to stay last, after the flags.
    std::vector<std::string> arguments{"-x", "-v", "-R", screenshotRectangleArgument(region)};
    if (options.microphoneEnabled) arguments.push_back("-g");
    arguments.push_back(outputPath);
    return arguments;
}

void CaptureManager::startRecordingAfterCountdown(const CaptureRect& region, const std::string& source,
                                                  std::optional<RecordingOptions> optionsOverride) {
    assert(isMainThread());
    const RecordingOptions options =
        optionsOverride ? *optionsOverride : RecordingOptions::from(store_.settings(), RecordingSourceKind::screen);
    // The token stays while the helper is asked for its capabilities (off the main
    // thread), so a stop meanwhile cancels the start and no other start begins.
    if (!preparationID_) preparationID_ = makeUUIDString();
    // After a countdown this is the token already in force; a call made without a preparation has
    // just been given a fresh one. Either way the capability callback has something to compare
    // with.
    const std::string token = *preparationID_;
    try {
        // Permission and folders are settled before the helper is asked, so a start that cannot
        // succeed fails here without launching anything. The token is dropped before the failure
        // is announced, so listeners do not still find a preparation.
        ensureScreenCapturePermission();
        store_.ensureFolders();
    } catch (const std::exception& error) {
        preparationID_.reset();
        failRecordingStart(error);
        return;
    }
    helper_.capabilities(this, [this, token, region, source, options](RecorderCapabilities capabilities) {
        // A stop during the wait has cleared the token, and a later start would have set another.
        // In both cases this answer belongs to a start that is over, and no recorder is launched
        // for it.
        if (preparationID_ != token) return;
        preparationID_.reset();
        launchRecorder(region, source, options, capabilities.supportsScreenCaptureKitRecorder);
    });
}

void CaptureManager::launchRecorder(const CaptureRect& region, const std::string& source,
                                    const RecordingOptions& options, bool useHelper) {
    // Declared outside the try so that the catch below can clean up the file name that was taken
    // for a recording that did not launch.
    std::string path;
    try {
        // The extension fixes the container for the whole road: the helper writes mp4 and the
        // fallback tool mov. The content types set here and at the finish follow the same split.
        path = nextCapturePath(CaptureKind::recording, useHelper ? "mp4" : "mov");
        std::string executable;
        if (useHelper) {
            executable = helper_.requireHelperURL().string();
        } else {
            const auto tool = screenshotToolPath();
            if (!tool) throw Error(kCaptureErrorDomain, 1, "The screen recording tool brimlark-screencapture is missing.");
            executable = tool->string();
        }
        const std::string healthPath = makeHealthPath(path);
        auto arguments = useHelper ? helper_.recordingArguments(path, region, options, healthPath)
                                   : fallbackRecordingArguments(path, region, options);
        auto process = std::make_shared<platform::ChildProcess>(executable, std::move(arguments));

        const Lifetime lifetime = lifetime_;
        // The channel is attached before the launch so that the recorder's first lines are not
        // missed. Its callback carries `path`, by which `handleRecorderMessage` drops messages
        // from a recording that is no longer the active one.
        auto channel = std::make_shared<RecorderProcessChannel>(
            *process, [lifetime, path](const RecorderMessage& message) {
                postToMain(lifetime, [lifetime, message, path] {
                    if (const auto self = lifetime.lock()) (*self)->handleRecorderMessage(message, path);
                });
            });
        // From here the leftovers of the previous recording are cleared. It matters most for the
        // start time: a stale `screenRecordingStartWallClock_` would make `startSideRecorders`
        // return early and `checkFirstFrame` believe that a frame had arrived.
        recordingChannel_ = channel;
        recordingAudioState_ = RecordingAudioState(options.microphoneEnabled, options.systemAudioEnabled);
        recordingWarnings_.clear();
        recordingMovedTo_.reset();
        recordingMovedWarning_.reset();
        recordingStoppedForRoom_ = false;
        pendingAudioCommand_.reset();
        screenRecordingStartWallClock_.reset();

        // Copied into the termination handler, so the finish does not depend on `activeRecording_`
        // for its paths and options. The options are those of the start; settings changed during
        // the recording do not alter them.
        RecorderExit exit{{}, path, source, region, options, healthPath,
                          std::make_shared<const HeldFolder>(std::filesystem::path(path).parent_path())};
        // The channel is finished before the exit is posted, so messages it still hands over are
        // queued ahead of `finishRecording`. In the other order they would find no active
        // recording and be dropped, among them a last word on where the movie went.
        process->setTerminationHandler([channel, lifetime, exit](const platform::ExitStatus& status) mutable {
            channel->finish();
            exit.status = status;
            postToMain(lifetime, [lifetime, exit] {
                if (const auto self = lifetime.lock()) (*self)->finishRecording(exit);
            });
        });

        ActiveRecording recording;
        recording.process = process;
        recording.channel = channel;
        recording.path = path;
        recording.fileName = std::filesystem::path(path).filename().string();
        recording.folder = captureFolder(CaptureKind::recording);
        recording.contentType = useHelper ? "video/mp4" : "video/quicktime";
        recording.createdAt = now();
        recording.source = source;
        recording.region = region;
        recording.options = options;
        recording.healthPath = healthPath;
        // Provisional: `startSideRecorders` replaces it with the time of the first frame once the
        // recorder reports one.
        recording.startedAt = recording.createdAt;
        // `activeRecording_` is set only after the launch has succeeded, so a throw here leaves it
        // empty and the catch can tell the two cases apart. Messages cannot overtake the
        // assignment, because they are posted to the main thread, which is busy here.
        process->launch();
        activeRecording_ = recording;

        if (useHelper) {
            // The timer carries both process id and path, so if it fires after this recording has
            // ended, or during a later one, `checkFirstFrame` does nothing.
            const pid_t pid = process->processIdentifier();
            QTimer::singleShot(milliseconds(services_.firstFrameTimeLimit), this,
                               [this, pid, path] { checkFirstFrame(pid, path); });
        } else {
            // The fallback tool says nothing: its recording counts as begun at launch,
            // and it takes its stops from then on.
            channel->treatAsListening();
            // A start message is made up and sent down the normal route, so the cursor recorder,
            // the start time and the handlers are set up just as for the helper.
            RecorderMessage started;
            started.kind = RecorderMessage::Kind::started;
            started.wallClock = secondsSince1970(recording.createdAt);
            handleRecorderMessage(started, path);
        }
    } catch (const std::exception& error) {
        // Once a recording is active the file may be in the recorder's hands, so it is removed
        // only when the launch did not get that far.
        if (!activeRecording_) removeUnwrittenCapture(path);
        failRecordingStart(error);
        return;
    }
    if (options.webcamEnabled && cameraAvailable(options.webcamDeviceId)) showRecordingWebcamBubble(options, source);
    notifyStateChanged();
}

// Common end of a start that failed after the preparation; the callers have already dropped the
// token. State is cleared and announced before the delegate is called, so the delegate sees no
// leftover channel or intent.
void CaptureManager::failRecordingStart(const std::exception& error) {
    recordingChannel_.reset();
    recordingAudioState_.reset();
    activeIntent_.reset();
    focus().clearDidActivate();
    notifyStateChanged();
    if (const auto delegate = delegate_.lock())
        delegate->captureManagerDidFail(*this, kRecordingFailedTitle, userFacingError(error));
    notifyStateChanged();
}

WebcamBubbleLook WebcamBubbleLook::from(const RecordingOptions& options) {
    WebcamBubbleLook look;
    // Both "default" and an unset id leave `deviceID` empty, which means no particular camera was
    // chosen.
    if (options.webcamDeviceId != "default") look.deviceID = options.webcamDeviceId;
    look.diameter = double(options.webcamSize);
    look.shape = options.webcamShape.value_or("");
    // An unset value becomes 40. Stored values are held to 0 through 100, so 140 gives 100 and -5
    // gives 0.
    look.fadeIntensity = int(std::clamp<std::int64_t>(options.webcamFadeIntensityRaw.value_or(40), 0, 100));
    return look;
}

void CaptureManager::showRecordingWebcamBubble(const RecordingOptions& options, const std::string& source) {
    CaptureSurfaces* surfaces = services_.surfaces;
    if (!surfaces) return;
    const WebcamBubbleLook look = WebcamBubbleLook::from(options);
    // A window recording does not capture the bubble: the camera is recorded as a
    // track of its own, which needs the camera the preview would hold.
    const bool windowRecording = source == "window";
    surfaces->showWebcamBubble(look, windowRecording);
    if (!windowRecording) return;
    // The bubble is shown a second time, with the flag now off, once the track recorder has had
    // time to take over the camera. If no track recorder exists by then, or the bubble has been
    // closed, it is left as it is.
    QTimer::singleShot(milliseconds(services_.webcamBubbleRepointDelay), this, [this, look] {
        if (webcamTrackRecorder_ && services_.surfaces && services_.surfaces->webcamBubbleExists())
            services_.surfaces->showWebcamBubble(look, false);
    });
}

// Runs once for each helper recording, when the first-frame limit has passed. The comparison of id
// and path makes it harmless for a recording that has ended meanwhile.
void CaptureManager::checkFirstFrame(pid_t pid, const std::string& path) {
    if (!activeRecording_ || activeRecording_->process->processIdentifier() != pid || activeRecording_->path != path)
        return;
    // Set by `startSideRecorders` when the start message arrives, so a value here means that the
    // recorder did begin.
    if (screenRecordingStartWallClock_) return;
    // A helper silent this long is past its start-up: a stop held for its first
    // line goes out now, and so does the watchdog's own.
    activeRecording_->channel->treatAsListening();
    // A stop asked for before the first frame also leaves the start time unset. That is no fault
    // of the recorder, so neither the warning nor a second stop is added.
    if (activeRecording_->stopRequested) return;
    recordingWarnings_.push_back(kNoFirstFrameWarning);
    stopRecording("first-frame-watchdog");
}

// ---- messages and audio control ------------------------------------------

void CaptureManager::handleRecorderMessage(const RecorderMessage& message, const std::string& path) {
    assert(isMainThread());
    if (!activeRecording_ || activeRecording_->path != path) return;
    switch (message.kind) {
    case RecorderMessage::Kind::started:
        startSideRecorders(message);
        break;
    case RecorderMessage::Kind::levels:
        // A source missing from the message is shown as silent rather than keeping its last level.
        if (audioLevelsHandler) audioLevelsHandler(message.microphoneLevel.value_or(0), message.systemLevel.value_or(0));
        break;
    case RecorderMessage::Kind::audioState: {
        // Only the answer to the command now pending is accepted. A reply that comes after
        // `confirmAudioCommand` has given up finds nothing pending and must not change the audio
        // state.
        if (!pendingAudioCommand_ || !message.commandID || *message.commandID != pendingAudioCommand_->id) return;
        const RecorderCommand command = *pendingAudioCommand_;
        pendingAudioCommand_.reset();
        // The state changes on confirmation, not on request. After a refusal the handler is given
        // the old values with the pending flag off, so the toggles fall back to what is really
        // being recorded.
        if (!message.error && recordingAudioState_) recordingAudioState_->apply(command);
        if (recordingAudioState_ && audioStateHandler) audioStateHandler(*recordingAudioState_, false);
        // A refusal is reported but the recording goes on, since the recorder has answered and its
        // state is known. A command that cannot be sent or is not answered stops the recording
        // instead.
        if (message.error) {
            if (const auto delegate = delegate_.lock())
                delegate->captureManagerDidFail(*this, kAudioInputUnavailableTitle,
                                                userFacingError(Error(kRecordingErrorDomain, 1, *message.error)));
            notifyStateChanged();
        }
        break;
    }
    case RecorderMessage::Kind::finishing: {
        // The recorder may begin to finish without being asked. Marking the stop here makes a
        // later `stopRecording` return early and `setRecordedAudio` ignore further toggles.
        activeRecording_->stopRequested = true;
        // If a stop from this side has already set the time, its watchdog is running and a second
        // chain of checks is not begun. A recorder that ends by itself gets its watchdog here.
        const bool firstSign = !finalizationActivityAt_;
        finalizationActivityAt_ = now();
        if (firstSign) checkRecordingFinalization(activeRecording_->process->processIdentifier(), path);
        notifyStateChanged();
        if (services_.surfaces) services_.surfaces->showProcessing(kFinishingText);
        break;
    }
    case RecorderMessage::Kind::processing:
        finalizationActivityAt_ = now();
        if (services_.surfaces) services_.surfaces->showProcessing(kPreparingAudioText);
        break;
    case RecorderMessage::Kind::warning:
        if (message.error) recordingWarnings_.push_back(*message.error);
        break;
    case RecorderMessage::Kind::heartbeat:
        // Each heartbeat moves the start of the silence forward, so a long finish is not killed as
        // long as the recorder keeps reporting.
        finalizationActivityAt_ = now();
        break;
    case RecorderMessage::Kind::moved: {
        finalizationActivityAt_ = now();
        // A relative path would be resolved against this process's working directory, which need
        // not be the recorder's. Such a message still counts as a sign of life but leaves the
        // known location unchanged.
        if (!message.path || !std::filesystem::path(*message.path).is_absolute()) break;
        recordingMovedTo_ = message.path;
        // Kept apart from the warning text because the finish uses it to leave out the general
        // warning about an interrupted recording.
        recordingStoppedForRoom_ = message.stoppedAtSeconds.has_value();
        // A name another file had when the movie was first named is no mishap: the movie is
        // simply followed to the free name beside it, and nothing is said.
        if (message.nameTaken.value_or(false) && !message.stoppedAtSeconds) {
            // This also withdraws the warning of an earlier move, since the warning that is kept
            // should describe the last place reported.
            recordingMovedWarning_.reset();
            break;
        }
        recordingMovedWarning_ = movedWarning(message, path);
        break;
    }
    }
}

// True only for a movie directly inside a folder that carries the recording prefix and itself lies
// directly in the system's temporary folder. `equivalent` compares the folders themselves, not
// their spelling, so a temporary path reached through a symbolic link still matches. Any file
// system error counts as no.
bool isInTemporaryFolder(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec || temporary.empty()) return false;
    const std::filesystem::path folder = path.parent_path();
    return folder.filename().string().starts_with(kTemporaryRecordingFolderPrefix) &&
           std::filesystem::equivalent(folder.parent_path(), temporary, ec) && !ec;
}

// `message.path` must be set, since it is read without a test; both callers see to that. A full
// disk is explained first, then a reason given by the recorder, and last a plain move.
std::string CaptureManager::movedWarning(const RecorderMessage& message, const std::string& recordingPath) {
    const std::filesystem::path where(*message.path);
    const std::filesystem::path folder = std::filesystem::path(recordingPath).parent_path();
    std::string warning;
    if (message.stoppedAtSeconds) {
        // The disk's fullness explains both the early end and any folder passed over.
        const auto seconds = static_cast<long long>(std::max(0.0, *message.stoppedAtSeconds));
        char at[32];
        // Fractions are cut off and minutes are not split into hours: 125.9 seconds gives 2:05 and
        // 3725 gives 62:05. A negative time is shown as 0:00.
        std::snprintf(at, sizeof at, "%lld:%02lld", seconds / 60, seconds % 60);
        warning = kRecordingDiskFullWarning + folder.string() + kRecordingDiskFullStoppedAtWarning + at +
                  kRecordingDiskFullSavedAtWarning + where.string() + ".";
    } else if (message.error && !message.error->empty()) {
        warning = kRecordingFileKeptElsewhereWarning + *message.error + kRecordingFileKeptAtWarning + where.string();
    } else {
        // The folders are compared as written. The same parent means that the movie is back beside
        // its old name, and a different one that it now lives in another folder.
        const bool sameFolder = where.parent_path() == folder;
        warning = (sameFolder ? kRecordingFileRestoredWarning : kRecordingFolderMovedWarning) + where.string();
    }
    if (isInTemporaryFolder(where)) warning += std::string(" ") + kRecordingInTemporaryFolderWarning;
    return warning;
}

void CaptureManager::startSideRecorders(const RecorderMessage& message) {
    // A second start message is ignored, as it would replace running side recorders and shift the
    // start time. After a stop there is nothing left for them to accompany.
    if (screenRecordingStartWallClock_ || activeRecording_->stopRequested) return;
    // The recorder's own time is preferred because the message reaches this thread later than the
    // frame it tells of. The cursor samples and the webcam offset are both measured from this
    // value, so they must share it.
    const Date startTime = message.wallClock ? dateFromSeconds(*message.wallClock) : now();
    screenRecordingStartWallClock_ = startTime;
    activeRecording_->startedAt = startTime;
    const RecordingOptions& options = activeRecording_->options;
    const std::filesystem::path recordingURL(activeRecording_->path);
    if (options.webcamEnabled && activeRecording_->source == "window" && cameraAvailable(options.webcamDeviceId)) {
        if (services_.surfaces && services_.surfaces->webcamBubbleExists()) services_.surfaces->stopWebcamBubblePreview();
        std::optional<std::string> camera;
        if (options.webcamDeviceId != "default") camera = options.webcamDeviceId;
        webcamTrackRecorder_ = WebcamTrackRecorder::create(recordingURL, camera, options.webcamQuality);
        webcamTrackRecorder_->start();
    }
    cursorDataRecorder_ = std::make_unique<CursorDataRecorder>(recordingURL, activeRecording_->region,
                                                               kCursorSamplesPerSecond, startTime);
    cursorDataRecorder_->start();
    if (recordingStartedHandler) recordingStartedHandler(activeRecording_->path);
    // The pending flag is passed on because a toggle may have been sent before the first frame,
    // and its answer may still be outstanding.
    if (recordingAudioState_ && audioStateHandler) audioStateHandler(*recordingAudioState_, pendingAudioCommand_.has_value());
}

void CaptureManager::setRecordedAudio(RecordedAudioSource source, bool enabled) {
    assert(isMainThread());
    // One command at a time: until the last is confirmed, a further toggle is dropped, not queued.
    // Nothing is reported for it, so callers should follow the pending flag given to the audio
    // handler.
    if (!activeRecording_ || activeRecording_->stopRequested || !recordingChannel_ || pendingAudioCommand_) return;
    const RecorderCommand command = RecorderCommand::make(source, enabled);
    // Set before sending, so that the answer finds its command. The catch clears it again, which
    // also keeps a late timeout from reporting the same failure twice.
    pendingAudioCommand_ = command;
    if (recordingAudioState_ && audioStateHandler) audioStateHandler(*recordingAudioState_, true);
    try {
        recordingChannel_->send(command);
    } catch (const std::exception& error) {
        // If the command cannot be sent, the recorder may still be capturing a source the user
        // wanted off. The recording is therefore stopped before the delegate is told.
        pendingAudioCommand_.reset();
        stopRecording("audio-control");
        if (const auto delegate = delegate_.lock())
            delegate->captureManagerDidFail(*this, kAudioControlUnavailableTitle, userFacingError(error));
        notifyStateChanged();
        return;
    }
    QTimer::singleShot(milliseconds(services_.audioConfirmationTimeLimit), this,
                       [this, id = command.id] { confirmAudioCommand(id); });
}

void CaptureManager::confirmAudioCommand(const std::string& commandID) {
    // The timer is not cancelled on confirmation; comparing ids makes it harmless. If command A
    // was confirmed and B is now pending, the timer for A does nothing and B keeps its full time.
    if (!pendingAudioCommand_ || pendingAudioCommand_->id != commandID) return;
    pendingAudioCommand_.reset();
    stopRecording("audio-control");
    if (const auto delegate = delegate_.lock())
        delegate->captureManagerDidFail(
            *this, kAudioControlUnavailableTitle,
            userFacingError(Error(kRecordingErrorDomain, 1,
                                  "The recorder did not confirm the audio change. Recording has been stopped to "
                                  "avoid capturing unintended audio.")));
    notifyStateChanged();
}

// ---- stop ----------------------------------------------------------------

void CaptureManager::stopRecording(const std::string& source) {
    (void)source;  // who asked changes nothing
    assert(isMainThread());
    // With no live recording a stop cancels a preparation: once the token is gone, any step still
    // waiting ends at its next test.
    if (!activeRecording_) {
        preparationID_.reset();
        if (services_.surfaces) services_.surfaces->closeCountdown();
        notifyStateChanged();
        return;
    }
    // Repeated stops collapse into one, so the recorder gets a single interrupt and a single chain
    // of watchdog checks.
    if (activeRecording_->stopRequested) return;
    activeRecording_->stopRequested = true;
    notifyStateChanged();
    if (services_.surfaces) services_.surfaces->showProcessing(kFinishingText);
    // The helper takes a stop once its first line shows it holds its signals;
    // until then the channel keeps it.
    activeRecording_->channel->stopWhenListening(
        [process = std::weak_ptr<platform::ChildProcess>(activeRecording_->process)] {
            // An interrupt lets the recorder close its movie properly, which a kill would not. The
            // weak pointer keeps a held stop from prolonging the process object's life.
            if (const auto running = process.lock()) running->sendSignal(SIGINT);
        });
    // The silence is counted from the request, even while the channel is still holding the signal
    // back, so a recorder that never starts listening is ended too.
    finalizationActivityAt_ = now();
    checkRecordingFinalization(activeRecording_->process->processIdentifier(), activeRecording_->path);
}

void CaptureManager::checkRecordingFinalization(pid_t pid, const std::string& path) {
    if (!activeRecording_ || activeRecording_->process->processIdentifier() != pid || activeRecording_->path != path)
        return;
    if (!finalizationActivityAt_) return;
    // Checks run at intervals, so the kill comes at the first one at or past the limit. With a
    // limit of 20 seconds and checks every 3, silence from second 0 ends the recorder at about
    // second 21.
    if (secondsBetween(*finalizationActivityAt_, now()) >= services_.finalizationSilenceLimit) {
        recordingWarnings_.push_back(kUnresponsiveRecorderWarning);
        // The kill ends in the same termination handler as a normal exit, so `finishRecording`
        // still runs and tries to recover what was written.
        activeRecording_->process->sendSignal(SIGKILL);
        // One kill and one warning, however many checks are still scheduled.
        finalizationActivityAt_.reset();
        return;
    }
    QTimer::singleShot(milliseconds(services_.finalizationRecheckInterval), this,
                       [this, pid, path] { checkRecordingFinalization(pid, path); });
}

void CaptureManager::terminateRecordingRoad(std::function<void()> completion) {
    assert(isMainThread());
    // A live or finishing recording must first be brought home, so the completion waits in a list
    // that `endFinishing` empties. While finishing there is no recorder left to stop.
    if (activeRecording_ || isFinalizingRecording_) {
        terminationCompletions_.push_back(std::move(completion));
        if (activeRecording_) stopRecording("terminate");
        return;
    }
    if (isPreparingRecording()) stopRecording("terminate");
    // Even with nothing to wait for, the completion runs from the event loop and not inside this
    // call, so callers can rely on returning first.
    QTimer::singleShot(0, this, std::move(completion));
}

// ---- finish --------------------------------------------------------------

std::vector<std::string> CaptureManager::readHealthWarnings(const std::string& healthPath,
                                                            const RecordingOptions& options) {
    // A missing, unreadable, empty or garbled log gives no warnings: lack of evidence is not taken
    // as proof of missing sound.
    if (healthPath.empty()) return {};
    std::string text;
    try {
        text = readFile(healthPath);
    } catch (const Error&) {
        return {};
    }
    if (text.empty() || !isValidUtf8(text)) return {};
    // A plain text search, not a JSON parse, so the needles must match the recorder's spelling
    // exactly, without spaces. With both sources enabled and only `"source":"system"` in the log,
    // the microphone warning alone is returned.
    const auto has = [&text](const char* needle) { return text.find(needle) != std::string::npos; };
    const bool systemSeen = has("\"source\":\"system\"") || has("\"hasSystemAudioSamples\":true");
    const bool microphoneSeen = has("\"source\":\"microphone\"") || has("\"hasMicrophoneSamples\":true");
    std::vector<std::string> warnings;
    if (options.systemAudioEnabled && !systemSeen)
        warnings.push_back("System audio was enabled, but no audio samples were detected.");
    if (options.microphoneEnabled && !microphoneSeen)
        warnings.push_back("Microphone audio was enabled, but no audio samples were detected.");
    return warnings;
}

void CaptureManager::finishRecording(const RecorderExit& exit) {
    assert(isMainThread());
    RecordingOptions options = exit.options;
    // A frame style applies to window recordings only. It is dropped from the local copy that is
    // later saved with the capture; `exit.options` keeps it.
    if (exit.source != "window" && options.frameStyle) {
        logDiagnostic("[frame-bake] finishRecording: dropping frameStyle for non-window source=" +
                      QString::fromStdString(exit.source));
        options.frameStyle.reset();
    }
    // Raised before `activeRecording_` is cleared, so there is no moment at which a new start
    // would be accepted while the files are still being worked on.
    isFinalizingRecording_ = true;
    // Has to run before the move and its warning are taken out below, since it may set both.
    followMovieThroughFolder(exit);
    const Date createdAt = activeRecording_ ? activeRecording_->createdAt : now();
    std::vector<std::string> warnings = recordingWarnings_;
    if (auto moved = std::exchange(recordingMovedWarning_, std::nullopt)) warnings.push_back(std::move(*moved));
    const std::string moviePath = std::exchange(recordingMovedTo_, std::nullopt).value_or(exit.path);
    // A recorder that stopped because its disk was full fails, and its warning says why and where.
    const bool stopExplained = std::exchange(recordingStoppedForRoom_, false);

    // The live state goes before the first wait: late messages and watchdog checks find no recording.
    activeRecording_.reset();
    recordingChannel_.reset();
    recordingAudioState_.reset();
    pendingAudioCommand_.reset();
    finalizationActivityAt_.reset();
    // Tells listeners that capturing is over, while the files still need work. The saved capture
    // is announced later, through `recordingFinishedHandler`.
    if (recordingEndedHandler) recordingEndedHandler();
    if (services_.surfaces) services_.surfaces->closeWebcamBubble();
    focus().clearDidActivate();
    // The start time and side recorders are moved into locals, so the members are empty before the
    // waits begin and the closures below own what they need.
    const std::optional<Date> screenStart = std::exchange(screenRecordingStartWallClock_, std::nullopt);
    const auto webcam = std::exchange(webcamTrackRecorder_, nullptr);
    auto cursor = std::exchange(cursorDataRecorder_, nullptr);

    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = moviePath;
    capture.fileName = std::filesystem::path(moviePath).filename().string();
    capture.contentType = exit.path.ends_with(".mp4") ? "video/mp4" : "video/quicktime";
    capture.createdAt = createdAt;
    capture.source = exit.source;
    capture.region = exit.region;
    capture.uploadStatus = "idle";

    // The cursor recorder is held by a shared pointer so that the closure stays copyable, as
    // `std::function` requires. The closure is mutable because it fills in its own copies of the
    // capture, options and warnings.
    auto afterWebcam = [this, exit, capture, warnings, screenStart, options, stopExplained,
                        cursor = std::shared_ptr<CursorDataRecorder>(std::move(cursor))](
                           std::optional<WebcamTrackResult> track) mutable {
        // Written against the movie's final path, not the one it was begun under, so the cursor
        // data goes with the file that is being saved.
        if (cursor) capture.cursorDataPath = cursor->finishAndWrite(capture.path);
        if (cursor && cursor->writeFailure()) warnings.push_back(kCursorNotSavedWarning + *cursor->writeFailure());
        cursor.reset();
        options.webcamStartOffset.reset();
        // The offset says how much later the camera began than the screen: a screen start at 100.0
        // and a camera start at 100.4 give 0.4. A camera that began first gives 0. Without both
        // start times no offset is stored.
        if (track && track->videoPath && track->startWallClock && screenStart)
            options.webcamStartOffset = std::max(0.0, secondsBetween(*screenStart, *track->startWallClock));
        if (track) capture.webcamVideoPath = track->videoPath;
        capture.recordingOptions = options;
        if (services_.surfaces) services_.surfaces->showProcessing(kProcessingText);
        // A helper that did not finish its movie (killed, or stopped by a full disk) left its sound as
        // tracks apart: they are mixed into one, as its finish would have, before the movie is checked.
        RecordingFileValidation::recoverAndValidate(
            capture.path, exit.status.status() != 0, this,
            [this, exit, capture, warnings, stopExplained](Outcome<RecordingFileValidation::ValidRecording> outcome) mutable {
                std::int64_t size = 0;
                try {
                    // `get` throws the validation's error if there is one, so a failed recovery
                    // and an unusable movie both end in the catch below.
                    const RecordingFileValidation::ValidRecording& valid = outcome.get();
                    size = valid.size;
                    if (valid.warning) warnings.push_back(*valid.warning);
                } catch (const std::exception& error) {
                    if (services_.surfaces) services_.surfaces->closeProcessing();
                    activeIntent_.reset();
                    // Never a path that is not there: the error itself may name it too.
                    std::error_code ec;
                    const std::string message =
                        std::filesystem::exists(capture.path, ec)
                            ? "The recording needs recovery. Its original files have been kept at " + capture.path +
                                  ". " + userFacingError(error)
                            : kRecordingFileGoneMessage;
                    if (const auto delegate = delegate_.lock())
                        delegate->captureManagerDidFail(*this, kRecordingFailedTitle,
                                                        userFacingError(Error(kRecordingErrorDomain, 1, message)));
                    // A failure must pass through here as well: otherwise new recordings would
                    // stay refused and a waiting termination would not complete.
                    endFinishing();
                    return;
                }
                // The movie proved usable although the recorder ended badly, so it is saved with a
                // warning. A stop for lack of room has already been explained and gets no second
                // one.
                if (exit.status.status() != 0 && !stopExplained) warnings.push_back(kInterruptedRecordingWarning);
                completeFinish(exit, std::move(capture), std::move(warnings), size);
            });
    };
    // With a camera track the rest waits for that file to be closed; without one the same steps
    // run straight away with no track.
    if (webcam) webcam->finish(this, std::move(afterWebcam));
    else afterWebcam(std::nullopt);
}

void CaptureManager::followMovieThroughFolder(const RecorderExit& exit) {
    const std::filesystem::path said = recordingMovedTo_.value_or(exit.path);
    std::error_code ec;
    // Nothing to do while the movie is where it was last said to be. Otherwise the held folder is
    // searched by file name, which finds the movie after the folder itself has been renamed or
    // moved.
    if (!exit.folder || std::filesystem::exists(said, ec)) return;
    const auto found = exit.folder->whereIs(said.filename().string());
    if (!found) return;
    // The finding is put in the form of a recorder message so that `movedWarning` words it. With
    // neither an error nor a stop time set, it gives one of the two plain texts, chosen by whether
    // the folder path changed.
    RecorderMessage moved;
    moved.kind = RecorderMessage::Kind::moved;
    moved.path = found->string();
    recordingMovedTo_ = moved.path;
    recordingMovedWarning_ = movedWarning(moved, exit.path);
}

void CaptureManager::completeFinish(const RecorderExit& exit, Capture capture, std::vector<std::string> warnings,
                                    std::int64_t size) {
    // Set by `finishRecording` before validation, so it can be read here without a test. The
    // worker below gets its own copy, since this reference dies with the call.
    const RecordingOptions& options = *capture.recordingOptions;
    savePresentationSettings(exit.source, capture);
    const auto& frame = options.frameStyle;
    logDiagnostic(
        std::string("[frame-bake] finishRecording: frameStyle.enabled=") + (frame && frame->enabled ? "true" : "false") +
        " background=" + (frame ? frame->background.diagnosticLabel() : "nil") + " path=" + capture.fileName);
    WorkerPool::shared().runThen(
        this, [options, source = exit.source] { return SystemInfo::collect(options, source); },
        [this, exit, capture, warnings, size](Outcome<SystemInfo> info) mutable {
            try {
                // System information is an extra: if collecting it failed, the capture is saved
                // without it.
                capture.systemInfo = info.get();
            } catch (const std::exception& error) {
                qWarning().noquote() << "System information unavailable:" << error.what();
            }
            for (auto& warning : readHealthWarnings(exit.healthPath, *capture.recordingOptions))
                warnings.push_back(std::move(warning));
            // Read now and not at the start, so an upload target changed during the recording
            // applies to it.
            const AppSettings& settings = store_.settings();
            capture.folder = std::filesystem::path(capture.path).parent_path().string();
            capture.completedAt = now();
            capture.size = size;
            capture.shareVisibility = settings.defaultUploadTarget.visibility;
            capture.teamId = settings.defaultUploadTarget.teamId;
            capture.audioWarnings = std::move(warnings);
            // Must come before the transcription begins: `updateTranscriptPath` looks the capture
            // up among the recent ones and does nothing if it is not there.
            addRecent(capture);
            beginAutomaticTranscriptionIfNeeded(capture);
            // Taken out of the member as it is handed over, so the intent goes to this capture
            // alone. When a finished handler is set it replaces the preview card, which is shown
            // only without one.
            const std::optional<RecordingIntent> intent = std::exchange(activeIntent_, std::nullopt);
            if (services_.surfaces) services_.surfaces->closeProcessing();
            if (recordingFinishedHandler) recordingFinishedHandler(capture, intent);
            else if (services_.surfaces) services_.surfaces->showPreviewCard(capture, *this);
            notifyStateChanged();
            endFinishing();
        });
}

// Auto zoom needs the cursor's path, and a window recording has nothing to zoom into.
void CaptureManager::savePresentationSettings(const std::string& source, const Capture& capture) {
    const bool autoZoom = store_.settings().recordingAutoZoomEnabledRaw.value_or(false);
    // Every condition must hold before anything is written; otherwise the recording has no
    // presentation settings and opens without zoom.
    if (source == "window" || !autoZoom || !capture.cursorDataPath || capture.cursorDataPath->empty()) return;
    PresentationSpec spec;
    spec.zoom.enabled = true;
    try {
        PresentationStore::shared().save(spec, capture.path);
    } catch (const std::exception& error) {
        // The recording is whole without it; zoom simply stays off.
        qWarning().noquote() << "Presentation settings not saved:" << error.what();
    }
}

void CaptureManager::endFinishing() {
    notifyStateChanged();
    isFinalizingRecording_ = false;
    notifyStateChanged();
    // The list is emptied before it is walked, so a completion that asks for another termination
    // does not change the vector under the loop. The flag is already down, so such a request is
    // answered from the event loop.
    for (auto& completion : std::exchange(terminationCompletions_, {})) completion();
}

// ---- automatic transcription ---------------------------------------------

void CaptureManager::updateTranscriptPath(const std::string& recordingPath, const std::string& transcriptPath) {
    // The recording may have been removed from the recent ones while it was being transcribed;
    // then there is no entry to update and the index is left alone.
    Capture* recent = findRecent(recordingPath);
    if (!recent) return;
    recent->transcriptPath = transcriptPath;
    saveIndex();
    notifyStateChanged();
}

void CaptureManager::updateWebcamStartOffset(const std::string& recordingPath, double webcamStartOffset) {
    // Zero is allowed and means that both began together. Infinite, undefined and negative offsets
    // are ignored, so they do not reach the saved index.
    if (!std::isfinite(webcamStartOffset) || webcamStartOffset < 0) return;
    Capture* recent = findRecent(recordingPath);
    if (!recent || !recent->recordingOptions) return;
    recent->recordingOptions->webcamStartOffset = webcamStartOffset;
    saveIndex();
    notifyStateChanged();
}

void CaptureManager::beginAutomaticTranscriptionIfNeeded(const Capture& capture) {
    assert(isMainThread());
    if (capture.kind != CaptureKind::recording) return;
    const std::filesystem::path transcript = TranscriptStore::transcriptURL(capture.path);
    std::error_code ec;
    // An existing transcript is kept, not made again. It is entered in the index and reported as a
    // success, just like a fresh one.
    if (std::filesystem::exists(transcript, ec)) {
        updateTranscriptPath(capture.path, transcript.string());
        if (transcriptionEndedHandler)
            transcriptionEndedHandler(capture.path, Outcome<std::filesystem::path>::success(transcript));
        return;
    }
    // Marked until the last of its callbacks goes, so an open review window shows the transcript in
    // the making and starts no second one.
    TranscriptionsUnderWay& runs = services_.transcriptions ? *services_.transcriptions : TranscriptionsUnderWay::shared();
    const TranscriptionsUnderWay::Mark mark = runs.begin(capture.path);
    // No mark means that a run for this path is already under way, and that run will report its
    // own end.
    if (!mark) return;
    // The task outlives the manager if need be: the side file is still written.
    const std::string locale = currentLocaleIdentifier();
    // Kept as a bare pointer by callbacks that may run after the manager is gone, so a store
    // supplied through the services has to outlive the manager and its last transcription.
    TranscriptStore* store = services_.transcripts ? services_.transcripts : &TranscriptStore::shared();
    auto transcribe = services_.transcribe ? services_.transcribe : &OnDeviceTranscriber::transcribeJSON;
    const Lifetime lifetime = lifetime_;
    // The application, not the manager, is the context for the callbacks, so they still run and
    // save the transcript after the manager has been destroyed.
    QObject* application = QCoreApplication::instance();
    const std::string path = capture.path;

    const auto ended = [lifetime, path](Outcome<std::filesystem::path> outcome) {
        if (const auto self = lifetime.lock())
            if ((*self)->transcriptionEndedHandler) (*self)->transcriptionEndedHandler(path, std::move(outcome));
    };
    // A failure is itself saved as a transcript file, so it can be shown later. Once that is
    // written the run is reported as a success carrying the record's path; only a record that
    // cannot be saved is reported as a failure.
    const auto saveFailure = [store, path, locale, ended](const std::string& message) {
        std::optional<std::filesystem::path> saved;
        try {
            saved = store->save(TranscriptDocument::failureRecord(path, TranscriptSource::onDevice, locale, message),
                                path);
        } catch (const std::exception& error) {
            qWarning().noquote() << "The transcript failure could not be saved:" << error.what();
            ended(Outcome<std::filesystem::path>::failure(std::current_exception()));
            return;
        }
        ended(Outcome<std::filesystem::path>::success(*saved));
    };
    // Must be called from inside a catch block, because it passes on `std::current_exception()`,
    // which is null elsewhere.
    const auto fail = [saveFailure, ended, lifetime, capture](const std::exception& error) {
        // A recording deleted or renamed meanwhile gets no failure record either.
        if (isRecordingGoneError(error)) return ended(Outcome<std::filesystem::path>::failure(std::current_exception()));
        const std::string message = userFacingError(error);
        saveFailure(message);
        // Where the message points to the system's transcription settings, the delegate is asked
        // as well, after the failure record has been written. With the manager gone, the record is
        // all that remains.
        if (!isLocalTranscriptionSettingsMessage(message)) return;
        if (const auto self = lifetime.lock())
            if (const auto delegate = (*self)->delegate_.lock())
                delegate->captureManagerNeedsLocalTranscriptionSettings(**self, capture, message);
    };
    WorkerPool::shared().runThen(
        application, [path] { return platform::probeMovie(path).audioTrackCount; },
        [=, held = mark](Outcome<int> audioTracks) {
            try {
                // A movie without sound gets its failure record here and the transcriber is not
                // called. A probe that failed throws from `get` and is treated as a failure of its
                // own.
                if (audioTracks.get() == 0) {
                    saveFailure(kNoAudioToTranscribeMessage);
                    return;
                }
            } catch (const std::exception& error) {
                fail(error);
                return;
            }
            // The mark is passed on into this last callback although nothing in it reads it;
            // dropping the capture would end the mark while the transcriber is still at work.
            transcribe(path, locale, application, [=, held = held](Outcome<std::string> result) {
                std::filesystem::path saved;
                try {
                    const std::string& text = result.get();
                    if (!isValidUtf8(text))
                        throw Error("Brimlark.Transcript", 5, "Local transcription returned unreadable output.");
                    const auto document = TranscriptDocument::fromProviderJSON(
                        text, path, TranscriptSource::onDevice, "apple", "apple-speech-on-device", locale);
                    saved = store->save(document, path);
                    // The file is saved first and the index updated only if the manager still
                    // lives. A later launch can find the transcript by its path either way.
                    if (const auto self = lifetime.lock()) (*self)->updateTranscriptPath(path, saved.string());
                } catch (const std::exception& error) {
                    fail(error);
                    return;
                }
                // Kept outside the try, so an exception thrown by the handler is not mistaken for
                // a failed transcription and does not overwrite the transcript just saved.
                ended(Outcome<std::filesystem::path>::success(saved));
            });
        });
}

} // namespace brimlark
