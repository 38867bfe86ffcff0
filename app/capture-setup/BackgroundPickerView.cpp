/*
 * Shows a grid of background tiles and turns a click on one into a changed FrameStyle. swatchKinds
 * decides which tiles exist, buildView creates them in rows of four and binds each to its
 * background, and loadThumbnail fills in pictures as they arrive. Every choice goes through
 * select, which updates m_style, marks the tiles again from it and then reports the style through
 * onStyleChanged. Thumbnails and clicks can arrive late, so their callbacks hold QPointers and do
 * nothing once their widget is gone.
 */
#include "BackgroundPickerView.h"

#include "WallpaperPresets.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/controls/HexColor.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "app/controls/Prompts.h"
#include "platform/desktop/DesktopPicture.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace brimlark {

namespace {

constexpr double kSwatchCornerRadius = 8;
constexpr double kThumbnailDimension = 120;
constexpr int kSpacing = 10;
constexpr int kTilesPerRow = 4;
constexpr std::size_t kMaxWallpaperTiles = 6;

// Strings of different length compare unequal because both ends are given. The characters are
// taken as unsigned because tolower is undefined for negative values other than EOF.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// A file name shown as it is: Qt reads a tool tip that looks like markup as rich text.
QString plainToolTip(const QString& text) {
    // Markup in a file name is escaped so that its characters show literally, and the pre style
    // keeps runs of blanks from collapsing.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The tile's name: the wallpaper's file name, else what the tile does.
QString swatchTitle(const SwatchKind& kind) {
    switch (kind.type) {
    case SwatchKind::Type::wallpaper: {
        const std::string& path = kind.text;
        const auto slash = path.rfind('/');
        // The part after the last slash, or the whole text when there is none:
        // "/pictures/dune.jpg" becomes "dune.jpg". The bytes are decoded as a file name, in the
        // encoding Qt uses for paths.
        return QFile::decodeName(QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
    }
    case SwatchKind::Type::solid: return QStringLiteral("Solid color");
    case SwatchKind::Type::desktop: return QStringLiteral("Current Desktop");
    case SwatchKind::Type::gradient: {
        const std::string_view name = FrameStyle::gradientPreset(kind.text).display;
        // A string_view need not end in a null character, so its length is passed along.
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    case SwatchKind::Type::add: return QStringLiteral("Custom image…");
    }
    return {};
}

// Scaled to cover `target` and centred; a picture with an empty side is stretched into it.
QRectF coverRect(QSizeF picture, const QRectF& target) {
    if (picture.width() <= 0 || picture.height() <= 0) return target;
    // The larger ratio fills both sides. A 200 by 100 picture in a 60 by 40 target has ratios 0.3
    // and 0.4; at 0.4 it becomes 80 by 40 and sticks out 10 on the left and right, which the
    // caller has to clip.
    const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF size = picture * scale;
    return {target.center().x() - size.width() / 2, target.center().y() - size.height() / 2, size.width(), size.height()};
}

// A symbol centred on `centre` at its natural size; nothing when the symbol is missing.
void drawSymbol(QPainter& painter, const QString& name, int size, const QColor& tint, QPointF centre, qreal ratio) {
    const QPixmap symbol = symbolPixmap(name, QSize(size, size), tint, ratio);
    if (symbol.isNull()) return;
    // Pixels divided by the pixel ratio give the size in the painter's units: 26 pixels at ratio 2
    // take up 13.
    const QSizeF natural = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF(centre.x() - natural.width() / 2, centre.y() - natural.height() / 2), symbol);
}

} // namespace

// Tells whether a tile stands for the background in force. Colours match whatever the case of
// their hex digits, while image paths and gradient names must match exactly.
bool swatchSelected(const SwatchKind& kind, const FrameBackground& background) {
    switch (kind.type) {
    case SwatchKind::Type::wallpaper:
        return background.kind() == FrameBackground::Kind::image && background.value() == kind.text;
    case SwatchKind::Type::solid:
        return background.kind() == FrameBackground::Kind::solid && equalIgnoringCase(background.value(), kind.text);
    case SwatchKind::Type::desktop: return background.kind() == FrameBackground::Kind::desktop;
    case SwatchKind::Type::gradient:
        return background.kind() == FrameBackground::Kind::gradient && background.value() == kind.text;
    case SwatchKind::Type::add: return background.kind() == FrameBackground::Kind::image;
    }
    return false;
}

const std::array<const char*, 4> BackgroundPickerView::fallbackSolidHexes{"#1F2228", "#2A6FF3", "#11998E", "#7C5CFF"};

// The order here is the order on screen: the desktop first, then up to six wallpapers or, when
// there are none, the four solid colours, then the default gradient and the tile for a custom
// image. That makes at most nine tiles, and seven without wallpapers.
std::vector<SwatchKind> swatchKinds(const std::vector<std::string>& wallpapers) {
    std::vector<SwatchKind> kinds{{SwatchKind::Type::desktop, {}}};
    if (!wallpapers.empty()) {
        const std::size_t count = std::min(wallpapers.size(), kMaxWallpaperTiles);
        for (std::size_t i = 0; i < count; ++i) kinds.push_back({SwatchKind::Type::wallpaper, wallpapers[i]});
    } else {
        for (const char* hex : BackgroundPickerView::fallbackSolidHexes) kinds.push_back({SwatchKind::Type::solid, hex});
    }
    // The background every style starts with; without its tile it could not be had back.
    kinds.push_back({SwatchKind::Type::gradient, FrameStyle::enabledDefault().background.value()});
    kinds.push_back({SwatchKind::Type::add, {}});
    return kinds;
}

// --- one tile ---

BackgroundSwatch::BackgroundSwatch(SwatchKind kind, QWidget* parent)
    : AccessibleActionControl(parent), m_kind(std::move(kind)) {
    setFixedSize(tileWidth, tileHeight);
    const QString title = swatchTitle(m_kind);
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

void BackgroundSwatch::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// An empty value is allowed and makes the tile fall back to its plain fill.
void BackgroundSwatch::setThumb(std::optional<QImage> thumb) {
    m_thumb = std::move(thumb);
    update();
}

QString BackgroundSwatch::accessibleValue() const { return m_selected ? QStringLiteral("Selected") : QString(); }

void BackgroundSwatch::activate() {
    if (onClick) onClick();
}

// Acts on the press, not the release. Other buttons do nothing, but their events are accepted too,
// so they do not travel on to the parent widget.
void BackgroundSwatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) activate();
    event->accept();
}

void BackgroundSwatch::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AccessibleActionControl::enterEvent(event);
}

void BackgroundSwatch::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    AccessibleActionControl::leaveEvent(event);
}

void BackgroundSwatch::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The selection ring below is a 2.5 wide stroke on a path 1 inside the widget, so it reaches
    // 2.25 inwards. The inset of 2.5 keeps the tile's picture just clear of it.
    const double inset = m_selected ? 2.5 : 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath tile;
    tile.addRoundedRect(r, kSwatchCornerRadius, kSwatchCornerRadius);

    painter.save();
    // The clip rounds off the fills and cuts what a covering thumbnail leaves outside the tile. It
    // is undone before the outlines are stroked, as they would otherwise lose their outer half.
    painter.setClipPath(tile);
    switch (m_kind.type) {
    case SwatchKind::Type::solid:
        // A text that is not a readable colour is shown as dark grey.
        painter.fillRect(r, colorFromHex(m_kind.text).value_or(QColor(64, 64, 64)));
        break;
    case SwatchKind::Type::gradient: FrameStyleRenderer::drawGradientPreset(painter, r, m_kind.text); break;
    case SwatchKind::Type::add: painter.fillRect(r, whiteAlpha(m_hovering ? 0.18 : 0.10)); break;
    case SwatchKind::Type::wallpaper:
    case SwatchKind::Type::desktop:
        // Until a picture has arrived, or when there is none, the tile shows a faint white fill.
        if (m_thumb && !m_thumb->isNull())
            painter.drawImage(coverRect(m_thumb->deviceIndependentSize(), r), *m_thumb);
        else
            painter.fillRect(r, whiteAlpha(0.10));
        break;
    }
    painter.restore();

    painter.strokePath(tile, QPen(whiteAlpha(0.18), 0.75));
    // A selected tile skips the hover outline, since the accent ring already surrounds it.
    if (m_hovering && !m_selected) painter.strokePath(tile, QPen(whiteAlpha(0.5), 1.5));

    const qreal ratio = devicePixelRatioF();
    if (m_kind.type == SwatchKind::Type::add)
        drawSymbol(painter, QStringLiteral("plus"), 13, whiteAlpha(m_hovering ? 1.0 : 0.85), r.center(), ratio);
    if (!m_selected) return;
    const QColor accent = brimlarkAccent(this);
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    painter.strokePath(ring, QPen(accent, 2.5));
    // The custom image tile keeps its plus sign and gets the ring but no check mark.
    if (m_kind.type == SwatchKind::Type::add) return;
    // The check mark's circle sits 3 points inside the tile's top-right corner.
    const QRectF badge(r.right() - 19, r.top() + 3, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(badge);
    drawSymbol(painter, QStringLiteral("checkmark"), 9, Qt::white, badge.center(), ratio);
}

// --- the picker ---

BackgroundPickerView::Sources BackgroundPickerView::Sources::system() {
    // The sources used by the real application. The picker calls them only through this struct, so
    // a caller can hand in others, and buildView and loadThumbnail accept empty ones.
    return {[] { return WallpaperPresets::paths(); }, [] { return platform::desktopPicturePath(); },
            WallpaperPresets::thumbnail};
}

BackgroundPickerView::BackgroundPickerView(const FrameStyle& style, Prompts& prompts, Sources sources,
                                           QWidget* parent)
    : QWidget(parent), m_style(style), m_prompts(prompts), m_sources(std::move(sources)) {
    buildView();
}

// Creates all tiles once. The wallpaper list is read here and not again, so later changes to it do
// not show in an existing picker.
void BackgroundPickerView::buildView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QHBoxLayout* row = nullptr;
    int inRow = 0;
    const auto kinds = swatchKinds(m_sources.wallpapers ? m_sources.wallpapers() : std::vector<std::string>{});
    for (const SwatchKind& kind : kinds) {
        // A new row starts for the first tile and whenever the current one holds four.
        if (!row || inRow == kTilesPerRow) {
            row = new QHBoxLayout;
            row->setSpacing(kSpacing);
            row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            column->addLayout(row);
            inRow = 0;
        }
        auto* swatch = new BackgroundSwatch(kind, this);
        const QPointer<BackgroundPickerView> self(this);
        if (kind.type == SwatchKind::Type::add) {
            swatch->onClick = [self] {
                if (self) self->pickCustomImage();
            };
        } else {
            // The background is worked out now and captured by value, because the list of kinds is
            // local and gone by the time of a click.
            const FrameBackground background = kind.type == SwatchKind::Type::desktop    ? FrameBackground::desktop()
                                               : kind.type == SwatchKind::Type::solid    ? FrameBackground::solid(kind.text)
                                               : kind.type == SwatchKind::Type::gradient ? FrameBackground::gradient(kind.text)
                                                                                         : FrameBackground::image(kind.text);
            swatch->onClick = [self, background] {
                if (self) self->select(background);
            };
        }
        row->addWidget(swatch);
        m_swatches.push_back(swatch);
        ++inRow;
        loadThumbnail(swatch);
    }
    // The last row is filled to four so the columns line up.
    for (; row && inRow < kTilesPerRow; ++inRow, ++m_spacers) {
        // With six wallpapers there are nine tiles, so the third row holds one tile and takes
        // three spacers; with none there are seven tiles and one spacer.
        auto* spacer = new QWidget(this);
        spacer->setFixedSize(BackgroundSwatch::tileWidth, BackgroundSwatch::tileHeight);
        row->addWidget(spacer);
    }
    refreshSelection();
}

// A picture can come in two steps: what the source returns is set at once, and its callback may
// set another later. Tiles other than wallpapers and the desktop need none.
void BackgroundPickerView::loadThumbnail(BackgroundSwatch* swatch) {
    if (!m_sources.thumbnail) return;
    const QPointer<BackgroundSwatch> tile(swatch);
    // The request carries its own copy of the thumbnail function and does not touch the picker, so
    // it can run later without relying on it.
    auto request = [tile, thumbnail = m_sources.thumbnail](const std::string& path) {
        if (!tile) return;
        tile->setThumb(thumbnail(path, kThumbnailDimension, [tile](std::optional<QImage> image) {
            // Checked again here because the tile may have been destroyed between the request and
            // this answer.
            if (tile) tile->setThumb(std::move(image));
        }));
    };
    if (swatch->kind().type == SwatchKind::Type::wallpaper) {
        request(swatch->kind().text);
    } else if (swatch->kind().type == SwatchKind::Type::desktop && m_sources.desktopPicturePath) {
        // The desktop picture's path has to be looked up first, which is handed to the worker
        // pool. The thumbnail is requested once the path is known.
        WorkerPool::shared().runThen(swatch, m_sources.desktopPicturePath,
                                     [request](Outcome<std::optional<std::string>> path) {
                                         // A failed lookup and a desktop without a picture both
                                         // leave the tile with its plain fill.
                                         if (path.succeeded() && path.get()) request(*path.get());
                                     });
    }
}

// The marks are worked out afresh from m_style for each tile, so no separate record of the
// selected tile can drift from the style.
void BackgroundPickerView::refreshSelection() {
    for (BackgroundSwatch* swatch : m_swatches) swatch->setSelected(swatchSelected(swatch->kind(), m_style.background));
}

// The style and the tiles are brought up to date before the callback runs, so a listener that asks
// the picker sees the new state. Choosing the current background again still reports it.
void BackgroundPickerView::select(const FrameBackground& background) {
    m_style.background = background;
    m_style.enabled = true;  // picking a background turns framing on
    refreshSelection();
    if (onStyleChanged) onStyleChanged(m_style);
}

void BackgroundPickerView::pickCustomImage() {
    ImageChooserRequest request;
    request.presentingWindow = presentingWindow.data();
    const auto chosen = m_prompts.chooseImageFile(request);
    // Leaving the chooser without a file keeps the current style, and nothing is reported.
    if (!chosen) return;
    select(FrameBackground::image(chosen->string()));
}

} // namespace brimlark
