#pragma once
// The caption layer over the review window's video until caption rendering lands: it lies over the
// video area, lets every click through and draws nothing. It keeps what the real overlay is given.

#include <QWidget>

#include <memory>

namespace brimlark {

struct CaptionTrack;

class CaptionOverlayStandIn final : public QWidget {
public:
    explicit CaptionOverlayStandIn(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    std::shared_ptr<const CaptionTrack> track;
    double currentTime = 0;  // seconds into the recording
};

} // namespace brimlark
