/*
 * Each trigger (a start, the retry timer, the network's return, an upload's own append) can lead
 * to appendWaiting, which reads the stored list, picks the entries of the current account and
 * endpoint, and hands them to the library queue as one batch. The batch's callback goes to
 * passEnded, which strikes the entries from the list or arms the timer through tryAgainLater. One
 * pass runs at a time: a trigger that comes while appending_ is set only raises againAfterThis_,
 * and the callback then starts one more pass. An active retry_ timer also serves as the mark that
 * something waits for another try.
 */
#include "PendingLibraryAppender.h"

#include "app/core/DiagnosticLog.h"
#include "app/core/SettingsStore.h"
#include "app/core/StopAtQuit.h"

#include <QDebug>
#include <QNetworkInformation>

#include <algorithm>
#include <memory>

namespace brimlark {

namespace {

using LibraryOutcome = CloudLibraryQueue::Outcome;

// Whom a line is about: one item by its name, several by their count, so that thousands of
// items make one line.
struct LineSubject {
    std::string subject;
    bool several = false;
    std::string pick(const char* one, const char* many) const { return several ? many : one; }
};

// One item gives its quoted name and leaves several false; three give "3 uploads" with several
// true, so that pick chooses the plural wording.
LineSubject subjectOf(const std::vector<PendingLibraryAppends::Pending>& items) {
    if (items.size() == 1) return {"\"" + items.front().fileName() + "\""};
    return {std::to_string(items.size()) + " uploads", true};
}

void say(const std::string& line) { qWarning().noquote() << QString::fromStdString("Brimlark: " + line); }

void sayWaiting(const LineSubject& who, const std::string& reason) {
    say(who.subject + who.pick(" is", " are") + " not in your cloud library yet (" + reason +
        "); Brimlark tries again later. " + who.pick("Its link works", "Their links work") + " meanwhile.");
}

void sayRefused(const LineSubject& who, const std::string& reason) {
    say(who.subject + " could not be added to your cloud library (" + reason + "). " +
        who.pick("Its link still works.", "Their links still work."));
}

// An endpoint that cannot be normalised becomes an empty string instead of an exception, and
// appendWaiting lets an empty one match no entry.
std::string normalizedEndpoint(const std::string& text) {
    try {
        return CloudClient::normalizeEndpoint(text);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// wait_ is set from services_, not from the parameter, which has been moved from by then. This
// relies on services_ being declared before wait_ in the class.
PendingLibraryAppender::PendingLibraryAppender(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), wait_(services_.retry.first) {
    if (!services_.queue) services_.queue = &CloudLibraryQueue::shared();
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { appendWaiting(false); });
}

PendingLibraryAppends PendingLibraryAppender::store() const {
    return PendingLibraryAppends(services_.settings->userDataFolder());
}

void PendingLibraryAppender::appendAtStart() { appendWaiting(true); }

void PendingLibraryAppender::networkCameBack() {
    if (appending_) {
        againAfterThis_ = true;
        return;
    }
    if (!retry_.isActive()) return;  // nothing waits for another try
    retry_.stop();
    // The next failure starts again from the first wait, not from the one that earlier failures
    // had doubled.
    wait_ = services_.retry.first;
    appendWaiting(false);
}

void PendingLibraryAppender::followNetwork() {
    using Reachability = QNetworkInformation::Reachability;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](Reachability reachability) {
                if (reachability == Reachability::Online) networkCameBack();
            });
}

void PendingLibraryAppender::appendWaiting(bool atStart) {
    if (appending_) {
        againAfterThis_ = true;
        return;
    }
    const std::vector<Pending> pending = store().all();
    if (pending.empty()) return;
    const std::optional<CloudAuthSession> session = services_.session();
    const std::string here = normalizedEndpoint(services_.endpoint());
    std::vector<Pending> mine, others;
    for (const Pending& one : pending) {
        // The session is tested first, so it is dereferenced only when there is one. Without the
        // test of here, two endpoints that both fail to normalise would match as empty strings.
        const bool ours = session && !here.empty() && session->accountKey == one.ownerAccountKey() &&
                          normalizedEndpoint(one.endpoint) == here;
        (ours ? mine : others).push_back(one);
    }
    if (atStart && !others.empty()) {
        const LineSubject who = subjectOf(others);
        say(who.subject + who.pick(" was uploaded but is", " were uploaded but are") +
            " not in your cloud library yet; sign in with the account that uploaded " + who.pick("it", "them") +
            " and start Brimlark again to add " + who.pick("it", "them") + ". " +
            who.pick("Its link works", "Their links work") + " meanwhile.");
    }
    // An entry gets into mine only when there is a session, so *session is valid from here on.
    if (mine.empty()) return;

    std::vector<json::Json> items;
    items.reserve(mine.size());
    // Copied, because mine itself moves into the callback, where passEnded needs the whole entries
    // to strike them from the list.
    for (const Pending& one : mine) items.push_back(one.item);
    appending_ = true;
    // Listed only while it runs: a quit stops it at once, and its items stay for the next start.
    auto quit = std::make_shared<StopAtQuit::Entry>(StopAtQuit::shared().enlist(StopAtQuit::Kind::atOnce));
    services_.queue->appendItems(
        *services_.settings, here, std::move(items), *session, quit->token(), this,
        [this, mine = std::move(mine), atStart, quit](LibraryOutcome outcome, const std::string& message) {
            // Cleared before anything else, or the appendWaiting call below would only raise the
            // flag again and return.
            appending_ = false;
            // After a quit nothing is said, struck from the list or scheduled.
            if (quit->token().stop_requested()) return;
            passEnded(mine, atStart, outcome, message);
            if (std::exchange(againAfterThis_, false)) {
                // passEnded may just have armed the timer after a failure; the pass started here
                // takes its place. wait_ keeps its doubled value, so another failure waits longer.
                retry_.stop();
                appendWaiting(false);
            }
        });
}

// One outcome holds for the whole batch: its entries are struck together, or they all stay and the
// timer is armed.
void PendingLibraryAppender::passEnded(const std::vector<Pending>& sent, bool atStart, LibraryOutcome outcome,
                                       const std::string& message) {
    const LineSubject who = subjectOf(sent);
    switch (outcome) {
    case LibraryOutcome::appended:
    case LibraryOutcome::refused:
        forget([&](PendingLibraryAppends& kept) { kept.remove(sent); });
        if (outcome == LibraryOutcome::refused) return sayRefused(who, message);
        // A refusal has returned above, so only a successful append brings the wait back to its
        // first value.
        wait_ = services_.retry.first;
        say("added " + who.subject + " to your cloud library; " + who.pick("it", "they") + " had waited since " +
            who.pick("its", "their") + " upload.");
        return;
    case LibraryOutcome::failed:
    case LibraryOutcome::skipped:
        // Said once: a later try that fails too only goes to the diagnostic log.
        if (atStart) sayWaiting(who, message);
        else logDiagnostic("[library] " + who.subject + " still could not be appended: " + message);
        tryAgainLater();
        return;
    }
}

void PendingLibraryAppender::uploadAppendEnded(const std::string& shareId, const std::string& fileName,
                                               LibraryOutcome outcome, const std::string& message) {
    const LineSubject who{"\"" + fileName + "\""};
    switch (outcome) {
    case LibraryOutcome::appended:
    case LibraryOutcome::refused:
        // Struck by share id alone, since the caller has no stored entry at hand to compare.
        forget([&](PendingLibraryAppends& kept) { kept.remove(shareId); });
        if (outcome == LibraryOutcome::refused) return sayRefused(who, message);
        // The service takes appends again: whatever still waits goes now.
        return networkCameBack();
    case LibraryOutcome::failed:
    case LibraryOutcome::skipped:
        sayWaiting(who, message);
        // Besides planning the retry, this makes the timer active, without which networkCameBack
        // would find nothing to do.
        tryAgainLater();
        return;
    }
}

void PendingLibraryAppender::forget(const std::function<void(PendingLibraryAppends&)>& remove) {
    // Left in the list, an entry is appended once more later: the library holds one item per share.
    try {
        PendingLibraryAppends kept = store();
        remove(kept);
    } catch (const std::exception& error) {
        logDiagnostic(std::string("[library] finished entries could not be struck from the pending list: ") +
                      error.what());
    }
}

// With the default limits the waits run 30 s, 1, 2, 4 and 8 minutes, then stay at 15, as 16
// exceeds the longest. A timer already running is left alone and wait_ is not doubled, so several
// uploads failing close together count as one step.
void PendingLibraryAppender::tryAgainLater() {
    if (retry_.isActive()) return;
    retry_.start(wait_);
    wait_ = std::min(wait_ * 2, services_.retry.longest);
}

} // namespace brimlark
