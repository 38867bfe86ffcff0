#pragma once
// The row of small tiles that chooses a frame style's background: the current desktop picture, up to
// six of the machine's wallpapers (four solid colours where it has none), the default gradient (so
// the background a style starts with is shown chosen and can be chosen again after another pick),
// and a tile that opens the image chooser. The host creates it with its current style, sets presentingWindow and
// onStyleChanged, and receives the whole style after every pick; the picker changes only the style's
// background and turns framing on. Main thread.
//
//     auto* picker = new BackgroundPickerView(style, prompts);
//     picker->presentingWindow = window;
//     picker->onStyleChanged = [](const FrameStyle& style) { … };

#include "app/controls/AccessibleActionControl.h"
#include "app/core/FrameStyle.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class Prompts;

// What one tile stands for: a wallpaper (its path), a solid colour (its hex text), the desktop
// picture, a gradient preset (its id), or the image chooser.
struct SwatchKind {
    enum class Type { wallpaper, solid, desktop, gradient, add };
    Type type = Type::add;
    std::string text;  // the path or the hex text
    bool operator==(const SwatchKind&) const = default;
};

// Whether a tile shows as selected for a background: a wallpaper for an image of its path, a solid
// colour for a solid background of the same hex ignoring letter case, the desktop for the desktop,
// a gradient for a gradient background of its id, and the chooser for any image.
bool swatchSelected(const SwatchKind& kind, const FrameBackground& background);

// The tiles in display order for a wallpaper list: the desktop, the first six wallpapers (or the
// four solid colours when there is none), the default style's gradient, the chooser.
std::vector<SwatchKind> swatchKinds(const std::vector<std::string>& wallpapers);

// One tile: a picture, colour or plus sign in a rounded rectangle with the accent ring when selected.
// Chosen on mouse press (and by the keyboard and accessibility press).
class BackgroundSwatch final : public AccessibleActionControl {
    Q_OBJECT
public:
    static constexpr int tileWidth = 56;
    static constexpr int tileHeight = 40;

    explicit BackgroundSwatch(SwatchKind kind, QWidget* parent = nullptr);

    const SwatchKind& kind() const { return m_kind; }
    std::function<void()> onClick;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    const std::optional<QImage>& thumb() const { return m_thumb; }
    void setThumb(std::optional<QImage> thumb);

    void activate() override;
    QString accessibleValue() const override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SwatchKind m_kind;
    bool m_selected = false;
    bool m_hovering = false;
    std::optional<QImage> m_thumb;
};

class BackgroundPickerView final : public QWidget {
    Q_OBJECT
public:
    static const std::array<const char*, 4> fallbackSolidHexes;

    // Where the picker's tiles come from; the machine's by default.
    struct Sources {
        std::function<std::vector<std::string>()> wallpapers;
        // Runs on a worker (it may ask the desktop through a child process).
        std::function<std::optional<std::string>()> desktopPicturePath;
        std::function<std::optional<QImage>(const std::string& path, double maxDimension,
                                            std::function<void(std::optional<QImage>)> completion)>
            thumbnail;
        static Sources system();
    };

    BackgroundPickerView(const FrameStyle& style, Prompts& prompts, Sources sources = Sources::system(),
                         QWidget* parent = nullptr);

    std::function<void(const FrameStyle&)> onStyleChanged;
    QPointer<QWidget> presentingWindow;

    const FrameStyle& style() const { return m_style; }
    const std::vector<BackgroundSwatch*>& swatches() const { return m_swatches; }
    // The empty places that keep the last row's columns in line.
    int spacerCount() const { return m_spacers; }

    // Sets the background, turns framing on, re-marks every tile and reports the style.
    void select(const FrameBackground& background);
    // Opens the image chooser; a confirmed file is selected as an image background unopened.
    void pickCustomImage();

private:
    void buildView();
    void loadThumbnail(BackgroundSwatch* swatch);
    void refreshSelection();

    FrameStyle m_style;
    Prompts& m_prompts;
    Sources m_sources;
    std::vector<BackgroundSwatch*> m_swatches;
    int m_spacers = 0;
};

} // namespace brimlark
