#include "AutoZoomTimeline.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// A press this far outside the region still counts (made on its very border);
// the bound itself does not.
constexpr double kRegionMargin = 0.02;
// Below both, a spring has arrived: it stops exactly on its target.
constexpr double kSnapDistance = 0.0005;
constexpr double kSnapVelocity = 0.002;
// At or below this the picture is shown whole.
constexpr double kRestScale = 1.0001;

struct Spring {
    double value = 0;
    double velocity = 0;

    // The exact critically damped motion toward `target` over `interval` > 0;
    // true when it snapped onto the target.
    bool step(double target, double omega, double interval) {
        const double e = std::exp(-omega * interval);
        return settle(target, e, omega, interval);
    }

    // The same with exp(-omega · interval) already known (two axes share it).
    bool settle(double target, double e, double omega, double interval) {
        const double d = value - target;
        const double c = velocity + omega * d;
        const double reach = d + c * interval;
        value = target + e * reach;
        velocity = e * (c - omega * reach);
        if (std::fabs(value - target) < kSnapDistance && std::fabs(velocity) < kSnapVelocity) {
            value = target;
            velocity = 0;
            return true;
        }
        return false;
    }
};

bool isNumber(const json::Json& value) { return value.is_number(); }

// Both axes of the centre toward a press; they share the decay.
void glide(Spring& x, Spring& y, const AutoZoomClick& target, double interval, double omega) {
    const double e = std::exp(-omega * interval);
    x.settle(target.x, e, omega, interval);
    y.settle(target.y, e, omega, interval);
}

} // namespace

std::vector<AutoZoomClick> AutoZoomTimeline::clicksFromCursorSidecar(const std::filesystem::path& path) {
    std::vector<AutoZoomClick> result;
    json::Json document;
    try {
        // A regular file under the store limit only: a FIFO would hold the read.
        document = json::parseDocument(readFile(path));
    } catch (const std::exception&) {
        return result;
    }
    if (!document.is_object() || document.empty()) return result;
    const auto clicks = document.find("clicks");
    if (clicks == document.end() || !clicks->is_array()) return result;
    for (const json::Json& element : *clicks)
        if (!element.is_object()) return result;
    for (const json::Json& element : *clicks) {
        const auto kind = element.find("kind");
        if (kind == element.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "down") continue;
        const auto t = element.find("t"), x = element.find("x"), y = element.find("y");
        if (t == element.end() || x == element.end() || y == element.end()) continue;
        if (!isNumber(*t) || !isNumber(*x) || !isNumber(*y)) continue;
        result.push_back({t->get<double>(), x->get<double>(), y->get<double>()});
    }
    return result;
}

AutoZoomTimeline::AutoZoomTimeline(std::vector<AutoZoomClick> clicks, Tuning tuning) : tuning_(tuning) {
    const auto inside = [](double v) { return v > -kRegionMargin && v < 1 + kRegionMargin; };
    for (const AutoZoomClick& click : clicks) {
        // Written so that a time or coordinate that is not a number fails too.
        if (!(click.t >= 0) || !inside(click.x) || !inside(click.y)) continue;
        clicks_.push_back({std::max(0.0, click.t - tuning_.reactionLead), std::clamp(click.x, 0.0, 1.0),
                           std::clamp(click.y, 0.0, 1.0)});
    }
    std::stable_sort(clicks_.begin(), clicks_.end(),
                     [](const AutoZoomClick& a, const AutoZoomClick& b) { return a.t < b.t; });
    for (const AutoZoomClick& click : clicks_) {
        if (!segments_.empty() && click.t <= segments_.back().end + tuning_.mergeGap)
            segments_.back().end = std::max(segments_.back().end, click.t + tuning_.holdAfterClick);
        else
            segments_.push_back({click.t, click.t + tuning_.holdAfterClick});
    }
    if (clicks_.empty()) return;

    // Where both springs stand at the start of each of their phases, stepped
    // exactly as an evaluation from the start of the recording steps them, so a
    // state resumes from there with the same answer to the last bit.
    Spring scale{1, 0};
    const auto begin = [&](double start, double target, double omega) {
        if (!scalePhases_.empty()) {
            const ScalePhase& previous = scalePhases_.back();
            if (start > previous.start) scale.step(previous.target, previous.omega, start - previous.start);
        }
        scalePhases_.push_back({start, target, omega, scale.value, scale.velocity});
    };
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (i > 0) begin(segments_[i - 1].end, 1, tuning_.zoomReleaseOmega);
        begin(segments_[i].start, tuning_.targetScale, tuning_.zoomAttackOmega);
    }
    begin(segments_.back().end, 1, tuning_.zoomReleaseOmega);

    Spring x{clicks_.front().x, 0}, y{clicks_.front().y, 0};
    centers_.push_back({x.value, x.velocity, y.value, y.velocity});
    for (size_t i = 1; i < clicks_.size(); ++i) {
        if (clicks_[i].t > clicks_[i - 1].t) glide(x, y, clicks_[i - 1], clicks_[i].t - clicks_[i - 1].t, tuning_.panOmega);
        centers_.push_back({x.value, x.velocity, y.value, y.velocity});
    }
}

AutoZoomState AutoZoomTimeline::state(double seconds) const {
    if (clicks_.empty()) return {};
    const AutoZoomClick& first = clicks_.front();
    const AutoZoomState rest{1, first.x, first.y};
    // NaN and the far end of time both find the camera at rest.
    if (!(seconds > segments_.front().start) || std::isinf(seconds)) return rest;
    const Tuning& k = tuning_;

    // The magnification: the last phase begun before `seconds`, stepped on to it.
    // (A final release that snaps lands on exactly 1, which is at rest below.)
    const auto phase = std::lower_bound(scalePhases_.begin(), scalePhases_.end(), seconds,
                                        [](const ScalePhase& p, double t) { return p.start < t; }) - 1;
    Spring scale{phase->value, phase->velocity};
    scale.step(phase->target, phase->omega, seconds - phase->start);
    if (!(scale.value > kRestScale)) return rest;

    // The centre: from the last press at or before `seconds`, gliding toward it.
    const auto last = std::upper_bound(clicks_.begin(), clicks_.end(), seconds,
                                       [](double t, const AutoZoomClick& c) { return t < c.t; }) - 1;
    const CenterAtClick& at = centers_[size_t(last - clicks_.begin())];
    Spring x{at.x, at.velocityX}, y{at.y, at.velocityY};
    if (last->t < seconds) glide(x, y, *last, seconds - last->t, k.panOmega);
    return {scale.value, x.value, y.value};
}

} // namespace brimlark
