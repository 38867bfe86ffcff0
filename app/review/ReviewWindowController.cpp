/*
 * Runs the review window of a recording, from opening it to deleting it after its close. present
 * either brings the open window for a path to the front or makes a controller, enters it in a
 * registry keyed by path and shows it. Edits to the title, description and tags go into the
 * metadata store first and then out through the callbacks, while transcript notifications come in
 * and are posted to the main thread. The registry key has to stay equal to the path in m_capture,
 * which is why a rename moves both, since the close looks itself up by that path. Closing stops
 * the observers and the player, drops the registry entry and schedules the controller's deletion.
 */
#include "ReviewWindowController.h"

#include "ReviewSharingHeader.h"
#include "TrimSideFileJournal.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewPillControls.h"
#include "app/controls/Theme.h"
#include "app/core/LocaleDates.h"
#include "app/core/MainThread.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/composition/PlayerBackend.h"
#include "app/composition/SidecarRemap.h"
#include "app/core/WorkerPool.h"
#include "app/editors/VideoTrimEditorView.h"
#include "app/controls/Prompts.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace brimlark {

namespace {
// Holds plain pointers and deletes nothing itself: a controller leaves the map in windowWillClose,
// which also schedules its deletion.
std::map<std::string, ReviewWindowController*>& registry() {
    static std::map<std::string, ReviewWindowController*> controllers;
    return controllers;
}

// Calls a copy of the callback: a callback may present the window again, which replaces them all.
template <class F, class... Args>
void call(const F& callback, Args&&... args) {
    const F copy = callback;
    // An unset callback is skipped, so callers need no test before using an optional one.
    if (copy) copy(std::forward<Args>(args)...);
}

// A point given in `anchor`'s own bottom-up space (origin at its bottom-left), on the screen.
QPoint globalPointFromYUp(const QWidget* anchor, QPointF yUp) {
    // Widget coordinates grow downward, so y is flipped: with an anchor 30 high, a bottom-up y of
    // 34 becomes -4, which is 4 above its top edge.
    return anchor->mapToGlobal(QPointF(yUp.x(), anchor->height() - yUp.y())).toPoint();
}
} // namespace

// The review window: its close, by whatever route, tells the controller.
class ReviewWindow final : public QWidget {
public:
    explicit ReviewWindow(ReviewWindowController& controller) : m_controller(&controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // windowWillClose only schedules the controller's deletion, so this window, which the
        // controller owns, is still alive for the rest of the event.
        if (m_controller) m_controller->windowWillClose();
        event->accept();
    }

private:
    QPointer<ReviewWindowController> m_controller;
};

// Connects the window to the application's shared objects through plain pointers, and to the
// side-file work through functions. remapCursor does its work before it returns, whereas
// recutWebcam returns at once and reports through done.
ReviewServices ReviewServices::system() {
    return {
        .clipboard = &platform::systemClipboard(),
        .linkOpener = &platform::systemLinkOpener(),
        .clock = &SurfaceClock::system(),
        .notifications = &NotificationCenter::shared(),
        .metadataStore = &ReviewMetadataStore::shared(),
        .readTranscript = [](const std::string& path) { return TranscriptStore::shared().transcript(path); },
        .remapCursor =
            [](const std::string& path, const std::vector<KeptRange>& kept) {
                // A failed move is only logged; the caller gets no result from this function.
                if (!SidecarRemap::remapCursorSidecar(path, kept))
                    qWarning().noquote() << "review: the cursor samples" << QString::fromStdString(path)
                                         << "were not moved onto the cut";
            },
        .recutWebcam =
            [](const std::string& path, const std::vector<KeptRange>& kept, double startOffset,
               std::function<void(std::optional<double>)> done) {
                // The application object guards it: the cut finishes even when the window has closed.
                WorkerPool::shared().runThen(
                    QCoreApplication::instance(),
                    [path, kept, startOffset] { return SidecarRemap::recutVideoSidecar(path, kept, startOffset); },
                    [done](Outcome<std::optional<double>> newOffset) {
                        // Stays without a value when get() throws, so done is called after a
                        // failed cut too and whoever waits for it can go on.
                        std::optional<double> offset;
                        try {
                            offset = newOffset.get();
                        } catch (const std::exception& error) {
                            qWarning().noquote() << "review: the camera movie was not cut:" << error.what();
                        }
                        done(offset);
                    });
            },
        .makeTrimEditor =
            [](const Capture& capture, std::function<void()> onCancel,
               std::function<void(const std::string&, const std::vector<KeptRange>&)> onApplied) -> QWidget* {
                VideoTrimEditorView::Services editorServices;
                // Notes what the side files owe the cut before it replaces the movie (TrimSideFileJournal).
                editorServices.beforeReplace = [capture](const std::vector<KeptRange>& kept, const KeptRangeCut& cut,
                                                         const FileIdentity& written) {
                    // beforeReplace first takes the recording and the kept ranges, and the
                    // function it returns then takes the finished cut and the written file's
                    // identity.
                    TrimSideFileJournal::beforeReplace(capture, kept)(cut, written);
                };
                auto* editor = new VideoTrimEditorView(capture.path, capture, std::move(editorServices));
                editor->onCancel = std::move(onCancel);
                // Translates between the two sides: the editor reports a filesystem path and
                // TimeRange values, while onApplied expects a string and KeptRange values. The
                // ranges keep their order and bounds.
                editor->onApplied = [onApplied = std::move(onApplied)](const std::filesystem::path& path,
                                                                       const std::vector<TimeRange>& kept) {
                    std::vector<KeptRange> ranges;
                    for (const TimeRange& range : kept) ranges.emplace_back(range.lower, range.upper);
                    onApplied(path.string(), ranges);
                };
                // The editor is made without a parent, so the caller has to place it in a widget
                // or delete it.
                return editor;
            },
    };
}

// Returns the names of the unset callbacks in the table's order, ready for the message in
// requireCallbacks. The optional ones, such as onVisibilityChanged and onTitleCommitted, are left
// out because they are called through a helper that skips unset ones. A new required callback
// needs a row here and an empty function in doingNothing.
std::vector<std::string> ReviewWindowController::Callbacks::missingRequired() const {
    const std::pair<const char*, bool> required[] = {
        {"onShare", bool(onShare)},
        {"onCopyLink", bool(onCopyLink)},
        {"onDownload", bool(onDownload)},
        {"onEdit", bool(onEdit)},
        {"onDelete", bool(onDelete)},
        {"onAITranscript", bool(onAITranscript)},
        {"onPickFolder", bool(onPickFolder)},
        {"onMoreOptions", bool(onMoreOptions)},
        {"onTitleChanged", bool(onTitleChanged)},
        {"onDescriptionChanged", bool(onDescriptionChanged)},
        {"onSeekTo", bool(onSeekTo)},
    };
    std::vector<std::string> missing;
    for (const auto& [name, present] : required)
        if (!present) missing.emplace_back(name);
    return missing;
}

// Gives each required callback an empty function, so the result passes requireCallbacks. A caller
// can then replace just the ones it cares about; the optional ones stay unset.
ReviewWindowController::Callbacks ReviewWindowController::Callbacks::doingNothing() {
    Callbacks callbacks;
    callbacks.onShare = callbacks.onCopyLink = callbacks.onDownload = callbacks.onEdit = callbacks.onDelete =
        callbacks.onPickFolder = callbacks.onMoreOptions = [] {};
    callbacks.onAITranscript = [](QWidget*) {};
    callbacks.onTitleChanged = callbacks.onDescriptionChanged = [](const std::string&) {};
    callbacks.onSeekTo = [](double) {};
    return callbacks;
}

namespace {
// Throws with all the missing names at once, for example "onShare, onEdit", so a caller can mend
// them in one go.
void requireCallbacks(const ReviewWindowController::Callbacks& callbacks) {
    const auto missing = callbacks.missingRequired();
    if (missing.empty()) return;
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw std::invalid_argument("The review window needs the callbacks " + names + ".");
}
} // namespace

// Shows the window for capture.path, reusing one that is already open. An open window keeps its
// own capture and services; only its metadata and callbacks are replaced. The returned reference
// must not be kept beyond the window's close, because the controller then deletes itself.
ReviewWindowController& ReviewWindowController::present(const Capture& capture,
                                                        const CaptureContentMetadata& metadata, Callbacks callbacks,
                                                        ReviewServices services) {
    assertMainThread();
    if (ReviewWindowController* open = openWindow(capture.path)) {
        // Checked before anything is replaced: an incomplete set throws and leaves the open window
        // with the callbacks it had.
        requireCallbacks(callbacks);
        open->m_metadata = metadata;
        open->m_callbacks = std::move(callbacks);
        open->m_window->raise();
        open->m_window->activateWindow();
        return *open;
    }
    auto* controller = new ReviewWindowController(capture, metadata, std::move(callbacks), services);
    // Entered only after the constructor has succeeded, so a constructor that throws leaves no
    // dangling pointer in the map.
    registry()[capture.path] = controller;
    controller->showWindow();
    return *controller;
}

// Gives the live map, not a copy. Closing a window erases its entry, so a caller that closes
// windows while looping has to copy the pointers first.
const std::map<std::string, ReviewWindowController*>& ReviewWindowController::openByPath() { return registry(); }

// Returns null when no window is open for the path. A closed window is no longer found even while
// its deletion is pending, so present makes a new one.
ReviewWindowController* ReviewWindowController::openWindow(const std::string& path) {
    const auto found = registry().find(path);
    return found == registry().end() ? nullptr : found->second;
}

// Builds the window without showing it, which present does afterwards. The callbacks are checked
// before any store or file is touched, and the transcript observers are added last, once the views
// their updates would change have been filled.
ReviewWindowController::ReviewWindowController(const Capture& capture, const CaptureContentMetadata& metadata,
                                               Callbacks callbacks, ReviewServices services)
    : m_capture(capture), m_metadata(metadata), m_callbacks(std::move(callbacks)), m_services(std::move(services)) {
    assertMainThread();
    requireCallbacks(m_callbacks);
    ReviewMetadataStore& store = *m_services.metadataStore;
    // What the store holds for the path wins over what the capture brings; without a stored title
    // the file name stands in.
    m_currentTitle = store.title(capture.path).value_or(capture.fileName);
    m_currentDescription = store.description(capture.path).value_or("");
    m_currentTags = store.tags(capture.path).value_or(capture.tags);
    // Before anything reads a side file: a trim may have ended before moving them onto its cut.
    trimSideFiles().finishInterrupted(m_capture);

    m_window = std::make_unique<ReviewWindow>(*this);
    // Qt reads "[*]" in a window title as the place for its modified mark; doubled, it is shown as
    // plain text.
    m_window->setWindowTitle(QString::fromStdString(capture.fileName).replace("[*]", "[*][*]"));
    m_window->resize(1180, 780);
    m_window->setMinimumSize(1000, 680);
    // A close must only hide the window: m_window owns it, and a deletion by Qt as well would free
    // it twice.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    makeContent();
    // A click on the window's background takes the focus from any control. When the window opens
    // the player holds it: Space plays at once, and no control starts out ringed.
    m_window->setFocusPolicy(Qt::ClickFocus);
    m_playerView->setFocus(Qt::OtherFocusReason);
    // The tab shows the stored transcript, the caption controls the stored track.
    applyTranscript(readStoredTranscript());
    loadCaptionControls();
    rebuildTranscriptRows({});
    if (m_captionsAppliedLabel) m_captionsAppliedLabel->setText(captionsAppliedText());
    observeTranscriptUpdates();
}

ReviewWindowController::~ReviewWindowController() {
    // The views go first, with their signals held: nothing they emit while going may reach a
    // controller that is half gone.
    if (m_window) {
        // findChildren searches the whole tree, so nested views are silenced along with the direct
        // children.
        for (QObject* view : m_window->findChildren<QObject*>()) view->blockSignals(true);
        // Done here rather than left to the member's own destruction, which would come while the
        // controller's other members are being destroyed.
        m_window.reset();
    }
}

void ReviewWindowController::showWindow() {
    QWidget& window = *m_window;
    window.show();
    // The frame includes the title bar and borders, which are known only once the window is shown,
    // so centring comes after show(). The available area leaves out space taken by panels such as
    // a taskbar.
    if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.raise();
    window.activateWindow();
}

void ReviewWindowController::observeTranscriptUpdates() {
    // Each after the posting save or start has finished, never inside it.
    const auto ofThisRecording = [this](void (ReviewWindowController::*act)()) {
        return [this, act](const Notification& notification) {
            const QVariant value = notification.userInfo.value("recordingPath");
            if (value.typeId() != QMetaType::QString) return;
            postToMain(this, [this, act, path = value.toString().toStdString()] {
                // Compared when the posted call runs, so the path that counts is the one the
                // recording has by then, after any rename in between.
                if (path == m_capture.path) (this->*act)();
            });
        };
    };
    m_transcriptObserver = m_services.notifications->addObserver(
        kTranscriptDidUpdateNotification, this, ofThisRecording(&ReviewWindowController::transcriptDidUpdate));
    m_transcriptionObserver = m_services.notifications->addObserver(
        kTranscriptionDidChangeNotification, this, ofThisRecording(&ReviewWindowController::transcriptionDidChange));
}

// Moves the window to the recording's new path. The registry entry, the stored metadata and
// m_capture change together, because edits are stored and the close finds its entry under the path
// in m_capture.
void ReviewWindowController::applyRename(const Capture& renamed) {
    const std::string oldPath = m_capture.path;
    if (renamed.path != oldPath) {
        auto& controllers = registry();
        // Only this controller's own entry is moved. After the close there is none, so a late
        // rename does not put a controller awaiting deletion back into the map.
        if (auto found = controllers.find(oldPath); found != controllers.end() && found->second == this) {
            controllers.erase(found);
            controllers[renamed.path] = this;
        }
        m_services.metadataStore->moveEntries(oldPath, renamed.path);
    }
    m_capture = renamed;
}

// Sets the busy flag and its label in the header's state and then refreshes once, so both change
// together. Does nothing without a header.
void ReviewWindowController::setShareBusy(bool busy, const std::string& label) {
    if (!m_sharingHeader) return;
    m_sharingHeader->newFeedback();
    m_sharingHeader->state().isBusy = busy;
    m_sharingHeader->state().busyLabel = label;
    m_sharingHeader->refresh();
}

void ReviewWindowController::flashUploadConfirmed() {
    if (!m_sharingHeader) return;
    m_sharingHeader->newFeedback();
    m_sharingHeader->state().isBusy = false;
    // Puts back the default label, so one given to setShareBusy for this upload does not linger.
    m_sharingHeader->state().busyLabel = kDefaultShareBusyLabel;
    m_sharingHeader->refresh();
}

void ReviewWindowController::showShareLink(const std::string& url) {
    // An empty link changes nothing, not even the busy flag.
    if (url.empty()) return;
    // Kept in the capture before the header is looked for, so the link is not lost when there is
    // none.
    m_capture.shareUrl = url;
    if (!m_sharingHeader) return;
    m_sharingHeader->state().url = url;
    m_sharingHeader->state().isBusy = false;
    m_sharingHeader->refresh();
}

// Takes the same route as a close by the user, through closeEvent to windowWillClose. The
// controller is deleted on a later turn of the event loop, so a pointer to it must not be kept
// after this.
void ReviewWindowController::close() {
    if (m_window) m_window->close();
}

// Cuts off whatever could still call in, then gives up the registry entry and the controller. A
// second call does no harm: the observers are already reset and the entry is gone, so it returns
// before scheduling another deletion.
void ReviewWindowController::windowWillClose() {
    m_windowClosed = true;  // runs still under way finish without touching or saving anything
    for (auto* observer : {&m_transcriptObserver, &m_transcriptionObserver}) {
        if (!*observer) continue;
        m_services.notifications->removeObserver(**observer);
        observer->reset();
    }
    if (m_player) {
        if (m_captionTimeObserver) m_player->removeTimeObserver(*m_captionTimeObserver);
        m_captionTimeObserver.reset();
        m_player->pause();
    }
    auto& controllers = registry();
    const auto found = controllers.find(m_capture.path);
    // Without an entry of its own the controller is not deleted here, and an entry that belongs to
    // another controller stays untouched.
    if (found == controllers.end() || found->second != this) return;
    // The registry owned this window: it goes on the next turn, after the close that is running now
    // has finished with it. (A deferred deletion still pending when the application ends is dropped,
    // never run inside the application's own teardown.)
    controllers.erase(found);
    deleteLater();
}

void ReviewWindowController::showVisibilityMenu(QWidget* anchor) {
    if (!anchor || !m_window) return;
    // Closing the earlier menu also deletes it, through WA_DeleteOnClose, so a second click does
    // not stack menus.
    if (m_visibilityMenu) m_visibilityMenu->close();
    auto* menu = new QMenu(m_window.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    applyDarkSurfaceLook(menu);
    for (const VisibilityMenuEntry& entry : visibilityMenuEntries(m_capture.shareVisibility)) {
        // No symbol beside the label: the dark look's style draws a checked item's icon framed in
        // place of its check mark, and the check mark is what tells the current choice.
        QAction* item = menu->addAction(entry.label);
        // The stored value travels with the item, because handleVisibilityPick reads this and not
        // the label shown to the user.
        item->setData(entry.value);
        item->setCheckable(true);
        item->setChecked(entry.checked);
        item->setToolTip(entry.tooltip);
        connect(item, &QAction::triggered, this, [this, item] { handleVisibilityPick(item); });
    }
    m_visibilityMenu = menu;
    // Its top-left corner 4 above the anchor's top edge, at the anchor's left edge.
    menu->popup(globalPointFromYUp(anchor, QPointF(0, anchor->height() + 4)));
}

// Carries a menu choice to the capture, the header's chip and the application, in that order. An
// item without a string value is ignored.
void ReviewWindowController::handleVisibilityPick(QAction* item) {
    if (!item || item->data().typeId() != QMetaType::QString) return;
    const std::string value = item->data().toString().toStdString();
    const VisibilityOption& option = visibilityOption(value);
    // Set before the callback runs; the next menu takes its check mark from this value.
    m_capture.shareVisibility = value;
    if (m_sharingHeader) m_sharingHeader->visibilityChip()->updateContent(option.symbol, option.label);
    call(m_callbacks.onVisibilityChanged, value);
}

// Trims the typed title and falls back to the file name, so a title is not blank: "  Demo " gives
// "Demo", and blanks alone give the file name.
std::string reviewTitle(const QString& text, const std::string& fileName) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fileName : trimmed.toStdString();
}

// Follows the typing without committing: onTitleCommitted is not called and m_lastTitleCommit is
// left alone, so the later commit of the same text is still sent.
void ReviewWindowController::liveUpdateTitle(const QString& text) {
    m_currentTitle = reviewTitle(text, m_capture.fileName);
    m_services.metadataStore->titles[m_capture.path] = m_currentTitle;
    call(m_callbacks.onTitleChanged, m_currentTitle);
}

void ReviewWindowController::commitDetailsTitle() {
    // Names the field as its own source, so that updateTitle does not rewrite it.
    if (m_detailsTitleField) updateTitle(m_detailsTitleField->text(), m_detailsTitleField);
}

// Commits a title: stores it, copies it to the details field unless it came from there, and then
// reports it as both changed and committed.
void ReviewWindowController::updateTitle(const QString& text, QObject* source) {
    const std::string title = reviewTitle(text, m_capture.fileName);
    // Return both fires the field's action and ends its editing: a second commit of the title just
    // committed, to the recording as that commit left it, changes nothing and is not sent.
    if (m_lastTitleCommit == std::pair(m_capture.path, title)) return;
    m_currentTitle = title;
    m_services.metadataStore->titles[m_capture.path] = title;
    // The field being typed in is never rewritten.
    if (m_detailsTitleField && source != m_detailsTitleField) m_detailsTitleField->setText(QString::fromStdString(title));
    call(m_callbacks.onTitleChanged, title);
    call(m_callbacks.onTitleCommitted, m_capture.path, title);
    // The path is read again after the callbacks, since onTitleCommitted may lead to applyRename.
    // If the title "New" turns Old.mp4 into New.mp4, the second commit from Return compares the
    // new path and is recognised as a repeat.
    m_lastTitleCommit = {m_capture.path, title};  // the path the application's rename gave
}

// Stores the text exactly as typed; unlike a title it is neither trimmed nor replaced when empty.
void ReviewWindowController::updateDescription(const QString& text) {
    m_currentDescription = text.toStdString();
    m_services.metadataStore->descriptions[m_capture.path] = m_currentDescription;
    call(m_callbacks.onDescriptionChanged, m_currentDescription);
}

void ReviewWindowController::updateTags(const std::vector<std::string>& tags) {
    // The given list replaces the stored one as a whole and is not merged with it.
    m_services.metadataStore->tagsByPath[m_capture.path] = tags;
    call(m_callbacks.onTagsChanged, tags);
}

QString ReviewWindowController::infoMetadataText() const {
    // The locale and time zone are read at each call and passed in, so reviewInfoText depends only
    // on its arguments.
    return reviewInfoText(m_capture, QLocale(), QTimeZone::systemTimeZone());
}

QString reviewInfoText(const Capture& capture, const QLocale& locale, const QTimeZone& timeZone) {
    char size[64];
    // Decimal megabytes with one digit: 12,345,678 bytes gives "12.3 MB".
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(capture.size) / 1'000'000.0);
    const auto ms = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(
                        capture.createdAt.time_since_epoch())
                        .count();
    // When localeDateText gives no value, the date appears in ISO 8601 form, so the line is not
    // left without one.
    const QString created =
        localeDateText(ms, DateTextStyle::mediumStyle, DateTextStyle::shortStyle, locale, timeZone)
            .value_or(QString::fromStdString(formatISO8601(capture.createdAt)));
    // cleanPath removes a trailing slash, after which fileName() would find nothing:
    // "/videos/Clips/" gives "Clips".
    const QString folder = QFileInfo(QDir::cleanPath(QString::fromStdString(capture.folder))).fileName();
    return QStringList{"File   " + QString::fromStdString(capture.fileName), QString("Size   ") + size,
                       "Created   " + created, "Folder   " + folder}
        .join('\n');
}

} // namespace brimlark
