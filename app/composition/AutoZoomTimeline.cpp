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
}

AutoZoomState AutoZoomTimeline::state(double seconds) const {
    if (clicks_.empty()) return {};
    const AutoZoomClick& first = clicks_.front();
    const AutoZoomState rest{1, first.x, first.y};
    // NaN and the far end of time both find the camera at rest.
    if (!(seconds > segments_.front().start) || std::isinf(seconds)) return rest;

    const Tuning& k = tuning_;
    Spring scale{1, 0};
    double cursor = segments_.front().start;
    for (const Segment& segment : segments_) {
        if (seconds < segment.start) break;
        double attackBegin = cursor;
        if (cursor < segment.start) {
            scale.step(1, k.zoomReleaseOmega, segment.start - cursor);
            attackBegin = segment.start;
        }
        const double attackEnd = std::min(seconds, segment.end);
        if (attackBegin < attackEnd) {
            scale.step(k.targetScale, k.zoomAttackOmega, attackEnd - attackBegin);
            cursor = attackEnd;
        } else {
            cursor = attackBegin;
        }
    }
    if (cursor < seconds && scale.step(1, k.zoomReleaseOmega, seconds - cursor)) return rest;
    if (!(scale.value > kRestScale)) return rest;

    Spring x{first.x, 0}, y{first.y, 0};
    const AutoZoomClick* target = &first;
    double phase = first.t;
    const auto glide = [&](double interval) {
        const double e = std::exp(-k.panOmega * interval);
        x.settle(target->x, e, k.panOmega, interval);
        y.settle(target->y, e, k.panOmega, interval);
    };
    for (auto it = clicks_.begin() + 1; it != clicks_.end() && it->t <= seconds; ++it) {
        if (it->t > phase) glide(it->t - phase);
        target = &*it;
        phase = it->t;
    }
    if (phase < seconds) glide(seconds - phase);
    return {scale.value, x.value, y.value};
}

} // namespace brimlark
