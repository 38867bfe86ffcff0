#pragma once
// A recording as a silent movie that plays over and over, filling its bounds (cropped, centred).
// Given a capture whose options frame the recording, it loops the framed rendition from its start
// once that is built; until then, and whenever it cannot be built, the plain movie loops. A movie
// that cannot be read shows black.

#include "CardMedia.h"

#include "app/core/CaptureModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace brimlark {

class LoopingVideoPreview final : public QWidget {
    Q_OBJECT
public:
    LoopingVideoPreview(std::filesystem::path movie, std::optional<Capture> capture,
                        PlayerFactory makePlayer = defaultPlayerFactory(), QWidget* parent = nullptr);
    ~LoopingVideoPreview() override;

    // Called on every press on the movie; the press never drags the window.
    std::function<void()> onClick;

    PlayerBackend* player() const { return m_player.get(); }
    // True once the framed rendition replaced the plain movie.
    bool showsFramedRendition() const { return m_framed; }

signals:
    // The framed rendition was tried: it plays now, or the plain movie stays.
    void framingSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<PlayerBackend> m_player;
    bool m_framed = false;
};

} // namespace brimlark
