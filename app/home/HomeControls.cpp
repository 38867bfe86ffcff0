/*
 * Builds and paints the home window's controls: sidebar rows, links, pills, the account tile,
 * sign-in buttons, the start card and the capture rows and cards. Most are custom-painted: a base
 * class tracks hover and press and runs a stored callback, while paintControl reads that state and
 * draws with the small helpers at the top. Two activation styles exist: HomePressControl acts as
 * the left button goes down, HomeReleaseControl only when it comes up inside the control.
 * Callbacks may rebuild the view tree, so activation runs a copy and touches no member afterwards.
 * The start card and capture items also own child widgets, whose positions must agree with what
 * the parent paints around them.
 */
#include "app/home/HomeControls.h"

#include "app/controls/HUDPopover.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/home/HomeRules.h"
#include "app/home/HomeTheme.h"
#include "app/sharing/BrandLogo.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace brimlark {

namespace {

// Centres the symbol in the box rather than stretching it to fit, and draws nothing when no pixmap
// comes back for the name.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& tint) {
    const QPixmap pixmap = symbolPixmap(name, box.size().toSize(), tint, painter.device()->devicePixelRatioF());
    if (pixmap.isNull()) return;
    // Pixmap sizes are in device pixels, so they are divided by the ratio before centring: 36 x 36
    // pixels at ratio 2 take up 18 x 18 in the painter's coordinates.
    const QSizeF drawn = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), pixmap);
}

// One line of plain text, cut with an ellipsis where it does not fit.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& colour,
              Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    // The painter keeps this font and pen after the call, so later drawing must set its own.
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, elide, box.width());
    // Left-to-right layout whatever the name's script, so a right-to-left name cannot flip the row.
    painter.drawText(box, int(align) | Qt::TextSingleLine | Qt::TextForceLeftToRight, shown);
}

// Fills and optionally outlines one rounded box. Antialiasing stays on for the painter afterwards.
void fillRounded(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& border = {},
                 double borderWidth = 0) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A stroke is centred on its path, so the path moves in by half the border to keep the whole
    // line inside the box. A 0.8 border moves it in by 0.4; with no border the path is the box
    // itself.
    const double inset = borderWidth / 2;
    path.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.fillPath(path, fill);
    // The default border colour is an invalid QColor, so a caller must give both a colour and a
    // width to get an outline.
    if (borderWidth > 0 && border.isValid()) painter.strokePath(path, QPen(border, borderWidth));
}

// Mixes each colour channel linearly and keeps the alpha of `from`. An amount of 0 gives `from`
// and 1 gives `to`; a channel at 0.5 blended 0.10 towards white becomes 0.55.
QColor blend(const QColor& from, const QColor& to, double amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount), from.alphaF());
}

} // namespace

QLabel* homeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // A QLabel guesses the format by default and would render text that looks like HTML; plain
    // text shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    // Changes a copy of the label's own palette, so only the text colour differs and the other
    // roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The switch has no default, so a compiler can warn when a new tab is not handled; until then such
// a tab would fall through to the settings title.
QString homeTabTitle(HomeTab tab) {
    switch (tab) {
    case HomeTab::home: return QStringLiteral("Home");
    case HomeTab::library: return QStringLiteral("Captures");
    case HomeTab::settings: break;
    }
    return QStringLiteral("Settings");
}

QString homeTabSymbol(HomeTab tab) {
    switch (tab) {
    case HomeTab::home: return QStringLiteral("house");
    case HomeTab::library: return QStringLiteral("square.stack.3d.up");
    case HomeTab::settings: break;
    }
    return QStringLiteral("gearshape");
}

HomeHoverControl::HomeHoverControl(QWidget* parent) : AccessibleActionControl(parent) {
    setCursor(Qt::PointingHandCursor);
    // With this attribute Qt repaints the widget when the mouse enters or leaves, which is what
    // makes the hover colours appear and disappear.
    setAttribute(Qt::WA_Hover);
}

void HomeHoverControl::enterEvent(QEnterEvent* event) {
    // The flag changes before hoverChanged() runs, so an override sees the new state.
    hovering_ = true;
    hoverChanged();
    AccessibleActionControl::enterEvent(event);
}

void HomeHoverControl::leaveEvent(QEvent* event) {
    hovering_ = false;
    hoverChanged();
    AccessibleActionControl::leaveEvent(event);
}

HomePressControl::HomePressControl(std::function<void()> action, QWidget* parent)
    : HomeHoverControl(parent), action_(std::move(action)) {}

void HomePressControl::activate() {
    // A copy: the action may throw away the view that holds it (a re-render).
    if (auto action = action_) action();
}

// Acts on the press without waiting for the release; other buttons go to the base class. The event
// is accepted first because nothing here may be touched once the action has run.
void HomePressControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    activate();
}

HomeReleaseControl::HomeReleaseControl(std::function<void()> action, QWidget* parent)
    : HomeHoverControl(parent), action_(std::move(action)) {}

void HomeReleaseControl::activate() {
    // Runs a copy for the same reason as HomePressControl::activate, and an empty action does
    // nothing.
    if (auto action = action_) action();
}

// A left press only arms the control and repaints it in its pressed look; mouseReleaseEvent
// decides whether it counts.
void HomeReleaseControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    pressed_ = true;
    update();
}

void HomeReleaseControl::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only if this control saw the matching left press.
    if (event->button() != Qt::LeftButton || !pressed_) return AccessibleActionControl::mouseReleaseEvent(event);
    event->accept();
    // The state is reset and the repaint requested before activate(), since the action may destroy
    // this control.
    pressed_ = false;
    update();
    // Qt keeps sending mouse events to the pressed widget when the pointer leaves it, so dragging
    // off before letting go cancels the click.
    if (rect().contains(event->position().toPoint())) activate();
}

// Sidebar rows.

SidebarRowView::SidebarRowView(HomeTab tab, std::function<void(HomeTab)> onTap, QWidget* parent)
    : HomePressControl([tab, onTap = std::move(onTap)] { if (onTap) onTap(tab); }, parent), tab_(tab) {
    setAccessibleName(homeTabTitle(tab));
    setFixedHeight(40);
}

void SidebarRowView::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// Selection wins over hover, so the selected row does not change its fill under the mouse.
QColor SidebarRowView::background() const {
    if (selected_) return withAlpha(brimlarkAccent(Appearance::dark), 0.14);
    if (hovering_) return HomeTheme::rowHover();
    return Qt::transparent;
}

void SidebarRowView::paintControl(QPainter& painter) {
    fillRounded(painter, rect(), 10, background());
    const QColor accent = brimlarkAccent(Appearance::dark);
    // The 18-wide symbol covers x 12 to 30 and the title starts at 40. In the fixed height of 40
    // the symbol sits 11 from the top.
    drawSymbol(painter, homeTabSymbol(tab_), QRectF(12, (height() - 18) / 2.0, 18, 18),
               selected_ ? accent : HomeTheme::secondaryText());
    drawLine(painter, QRectF(40, 0, width() - 50, height()), homeTabTitle(tab_), controlFont(13, QFont::Medium),
             selected_ ? accent : whiteAlpha(0.85));
}

SidebarLinkRowView::SidebarLinkRowView(const QString& title, const QString& symbol, std::function<void()> onTap,
                                       QWidget* parent)
    : HomePressControl(std::move(onTap), parent), title_(title), symbol_(symbol) {
    setAccessibleName(title);
    setAccessibleDescription(QStringLiteral("Opens in browser"));
    setFixedHeight(40);
}

void SidebarLinkRowView::paintControl(QPainter& painter) {
    fillRounded(painter, rect(), 10, hovering_ ? HomeTheme::rowHover() : QColor(Qt::transparent));
    drawSymbol(painter, symbol_, QRectF(12, (height() - 18) / 2.0, 18, 18), HomeTheme::secondaryText());
    // The title stops 36 short of the right edge, which leaves 14 between it and the arrow, whose
    // box starts 22 from that edge.
    drawLine(painter, QRectF(40, 0, width() - 40 - 36, height()), title_, controlFont(13, QFont::Medium),
             whiteAlpha(0.85));
    drawSymbol(painter, QStringLiteral("arrow.up.right"), QRectF(width() - 12 - 10, (height() - 10) / 2.0, 10, 10),
               HomeTheme::mutedText());
}

// Links and pills.

LinkButton::LinkButton(const QString& title, std::function<void()> onClick, QWidget* parent)
    : HomePressControl(std::move(onClick), parent), title_(title) {
    setAccessibleName(title);
    // Needs title_, which the initialiser list has already set; the size is not recomputed later.
    setFixedSize(sizeHint());
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(controlFont(12, QFont::Medium));
    // The 4 covers the 2 of padding on each side that paintControl uses. The other 2 are slack:
    // this advance is a whole number while drawLine measures in fractions, and a box slightly too
    // narrow would cut the title with an ellipsis.
    return {metrics.horizontalAdvance(title_) + 4 + 2, metrics.height() + 8};
}

void LinkButton::paintControl(QPainter& painter) {
    drawLine(painter, QRectF(2, 4, width() - 4, height() - 8), title_, controlFont(12, QFont::Medium),
             hovering_ ? QColor(Qt::white) : HomeTheme::accentPurpleLight());
}

PillButton::PillButton(const QString& title, const QString& shortcut, std::function<void()> onClick, QWidget* parent)
    : HomeReleaseControl(std::move(onClick), parent), title_(title), shortcut_(shortcut) {
    setAccessibleName(title);
}

QColor PillButton::background() const {
    const QColor accent = HomeTheme::accentPurple();
    // Pressed is tested first because the mouse is normally also hovering during a press.
    if (pressed_) return blend(accent, Qt::black, 0.18);
    if (hovering_) return blend(accent, Qt::white, 0.10);
    return accent;
}

void PillButton::paintControl(QPainter& painter) {
    fillRounded(painter, rect(), 12, background());
    const QFont titleFont = controlFont(13, QFont::DemiBold);
    // With a shortcut, the title's box slides 8 to the left to make room; without one the title is
    // centred exactly.
    const double shift = shortcut_.isEmpty() ? 0 : 8;
    drawLine(painter, QRectF(-shift, 0, width(), height()), title_, titleFont, Qt::white, Qt::ElideRight,
             Qt::AlignCenter);
    if (!shortcut_.isEmpty()) {
        // The right edge of the centred title, from which the shortcut is placed. With a width of
        // 200 and a title 80 wide it is 140 - 8 = 132, so the shortcut's box runs from 140 to 186,
        // 14 short of the edge. The sum assumes the title was not elided.
        const double titleRight = (width() + QFontMetricsF(titleFont).horizontalAdvance(title_)) / 2 - shift;
        drawLine(painter, QRectF(titleRight + 8, 0, width() - titleRight - 8 - 14, height()), shortcut_,
                 controlFont(11, QFont::Medium), whiteAlpha(0.55));
    }
}

// The account tile.

AvatarTileView::AvatarTileView(QWidget* parent) : HomePressControl(nullptr, parent) {
    setFixedHeight(48);
    // Starts as signed out, so the title and accessible texts are filled in before any session is
    // known.
    setSession(std::nullopt);
}

void AvatarTileView::setSession(const std::optional<CloudAuthSession>& session) {
    signedIn_ = session.has_value();
    title_ = accountTileTitle(session);
    // Tool tips can be read as rich text, so the title is escaped to keep tags in it from being
    // interpreted.
    setToolTip(title_.toHtmlEscaped());
    setAccessibleName(title_);
    setAccessibleDescription(signedIn_ ? QStringLiteral("Signed in") : QStringLiteral("Sign in"));
    update();
}

// A signed-out tile under the mouse looks as strong as a signed-in one at rest, both 0.09.
double AvatarTileView::backgroundAlpha() const {
    if (signedIn_) return hovering_ ? 0.14 : 0.09;
    return hovering_ ? 0.09 : 0.04;
}

void AvatarTileView::paintControl(QPainter& painter) {
    fillRounded(painter, rect(), 10, whiteAlpha(backgroundAlpha()));
    drawSymbol(painter, signedIn_ ? QStringLiteral("person.crop.circle.fill") : QStringLiteral("person.crop.circle"),
               QRectF(8 + 5, (height() - 22) / 2.0, 22, 22),
               signedIn_ ? HomeTheme::accentPurpleLight() : whiteAlpha(0.75));
    // Elided in the middle, so a long title keeps both its beginning and its end.
    drawLine(painter, QRectF(50, 0, width() - 60, height()), title_, controlFont(13, QFont::Medium),
             signedIn_ ? QColor(Qt::white) : whiteAlpha(0.85), Qt::ElideMiddle);
}

// Sign-in buttons.

SignInProviderButton::SignInProviderButton(Provider provider, std::function<void()> onTap, QWidget* parent)
    : HomePressControl(std::move(onTap), parent), provider_(provider) {
    // This accessible name is also the visible label: paintControl draws accessibleName(), so
    // changing it changes the button's text.
    setAccessibleName(provider == Provider::apple ? QStringLiteral("Sign in with Apple")
                                                  : QStringLiteral("Sign in with Google"));
    // The providers' own marks, drawn at twice the size for sharp edges on scaled screens: the apple
    // in the button's text colour, the "G" in its colours.
    const QImage mark = provider == Provider::apple ? brandLogoImage(BrandLogo::apple, 20, QColor(Qt::black), 2.0)
                                                    : brandLogoImage(BrandLogo::google, 20, std::nullopt, 2.0);
    glyph_ = QPixmap::fromImage(mark);
}

void SignInProviderButton::paintControl(QPainter& painter) {
    // The opacity applies to everything drawn after it, so hovering fades the background, mark and
    // text together.
    painter.setOpacity(hovering_ ? 0.92 : 1.0);
    fillRounded(painter, rect(), 12, Qt::white, QColor::fromRgbF(0, 0, 0, 0.14f), 0.5);
    const QFont font = controlFont(15, QFont::DemiBold);
    const QString text = accessibleName();
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The mark's 20 plus a gap of 10, or nothing when no mark could be made, which leaves the text
    // centred alone.
    const double glyphWidth = glyph_.isNull() ? 0 : 20 + 10;
    // Centres mark and text as one group. With a width of 300 and text 150 wide the mark starts at
    // 60 and the text at 90, ending at 240, so 60 is free on both sides.
    const double left = (width() - textWidth - glyphWidth) / 2;
    if (!glyph_.isNull()) painter.drawPixmap(QRectF(left, (height() - 20) / 2.0, 20, 20), glyph_, glyph_.rect());
    drawLine(painter, QRectF(left + glyphWidth, 0, textWidth + 2, height()), text, font, Qt::black);
}

// Marks.

GradientDotView::GradientDotView(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }

void GradientDotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is laid out on a 24-unit grid and scaled by the width; a side of 48 makes one unit
    // 2 and the pen 3.2. The widget is a fixed square, so the width serves for both directions.
    const double unit = width() / 24.0;
    QPen pen(Qt::white, 1.6 * unit);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12 * unit, 12 * unit), 9.1 * unit, 9.1 * unit);
    painter.drawLine(QPointF(4.5 * unit, 15.6 * unit), QPointF(19.5 * unit, 15.6 * unit));
    // The middle line reaches 8.3 from the centre and its round cap adds 0.8, so it ends on the
    // ring's centre line at 9.1. The outer two are shorter because the circle narrows there.
    painter.drawLine(QPointF(3.7 * unit, 12 * unit), QPointF(20.3 * unit, 12 * unit));
    painter.drawLine(QPointF(4.5 * unit, 8.4 * unit), QPointF(19.5 * unit, 8.4 * unit));
}

GradientCircleView::GradientCircleView(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

QRectF GradientCircleView::dotRect() const {
    const double d = ringDotDiameter(width());
    return {(width() - d) / 2, (height() - d) / 2, d, d};
}

void GradientCircleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = brimlarkAccent(Appearance::dark);
    painter.setPen(QPen(accent, 3));
    // Inset by half of the 3-wide pen so the ring is not cut off at the widget's edge. The brush
    // is still unset here, which keeps the ring hollow; it is set only for the dot.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(dotRect());
}

// The start card.

ChoiceTileLook choiceTileLook(bool pressed, bool hovering) {
    const QColor accent = brimlarkAccent(Appearance::dark);
    if (pressed) return {withAlpha(accent, 0.12), withAlpha(accent, 0.55)};
    if (hovering) return {QColor::fromRgbF(0.11f, 0.118f, 0.132f), withAlpha(accent, 0.4)};
    return {QColor::fromRgbF(0.075f, 0.082f, 0.09f), whiteAlpha(0.09)};
}

RecordingChoiceButton::RecordingChoiceButton(const QString& title, const QString& subtitle, const QString& symbol,
                                             bool showsChevron, std::function<void()> onClick, QWidget* parent)
    : HomeReleaseControl(std::move(onClick), parent), title_(title), subtitle_(subtitle), symbol_(symbol),
      chevron_(showsChevron) {
    // The control paints its own text, so title and subtitle are joined here for assistive tools.
    setAccessibleName(title + QStringLiteral(", ") + subtitle);
    setFixedHeight(110);
    setMinimumWidth(60);
}

void RecordingChoiceButton::paintControl(QPainter& painter) {
    const ChoiceTileLook colours = look();
    fillRounded(painter, rect(), 14, colours.fill, colours.border, 0.8);
    drawSymbol(painter, symbol_, QRectF(15, 15, 20, 20), brimlarkAccent(Appearance::dark));
    if (chevron_) drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(width() - 14 - 12, 18, 12, 12), whiteAlpha(0.58));
    const QFont titleFont = controlFont(14.5, QFont::DemiBold);
    // Top margin, symbol height and gap: the title starts at 57. The subtitle follows the title's
    // measured height, so a title 18 high puts it at 57 + 18 + 2 = 77.
    const double titleTop = 15 + 20 + 22;
    const double titleHeight = QFontMetricsF(titleFont).height();
    drawLine(painter, QRectF(15, titleTop, width() - 15 - 12, titleHeight), title_, titleFont, Qt::white);
    const QFont subtitleFont = controlFont(12.5, QFont::Normal);
    drawLine(painter, QRectF(15, titleTop + titleHeight + 2, width() - 15 - 14, QFontMetricsF(subtitleFont).height()),
             subtitle_, subtitleFont, HomeTheme::mutedText());
}

StartRecordingCard::StartRecordingCard(std::function<void(HUDSourcePreset)> onStart, QWidget* parent)
    : QWidget(parent), onStart_(std::move(onStart)) {
    setMinimumHeight(320);
    // The card stands off the page: a soft shadow, 6 down. Qt's blur radius spreads half as far as
    // the 22-point radius it stands for.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor shadowColour = HomeTheme::cardShadow();
    // Scales the theme colour's own alpha instead of replacing it, so an alpha of 0.8 would become
    // 0.28.
    shadowColour.setAlphaF(shadowColour.alphaF() * 0.35f);
    shadow->setColor(shadowColour);
    shadow->setBlurRadius(44);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    auto* ring = new GradientCircleView(this);
    // resizeEvent finds the ring by this name; the two must stay the same.
    ring->setObjectName(QStringLiteral("ring"));
    struct Choice {
        const char* title;
        const char* subtitle;
        const char* symbol;
        std::optional<HUDSourcePreset> preset;  // none: the social menu
    };
    const Choice choices[] = {{"Area", "Custom frame", "viewfinder", HUDSourcePreset::area},
                              {"Window", "Single app", "macwindow", HUDSourcePreset::window},
                              {"Display", "Full screen", "display", HUDSourcePreset::system},
                              {"Social", "YouTube, TikTok, IG", "play.rectangle", std::nullopt}};
    // The callbacks hold guarded pointers, which turn null when the widget is destroyed, so a late
    // call does nothing.
    const QPointer<StartRecordingCard> self(this);
    for (const Choice& choice : choices) {
        // Built without an action because the social tile's action needs the tile itself as the
        // menu's anchor. A choice without a preset is also the one that shows the chevron.
        auto* tile = new RecordingChoiceButton(choice.title, choice.subtitle, choice.symbol, !choice.preset, nullptr, this);
        const QPointer<RecordingChoiceButton> weakTile(tile);
        if (const auto preset = choice.preset) {
            tile->setAction([self, preset = *preset] { if (self && self->onStart_) self->onStart_(preset); });
        } else {
            tile->setAction([self, weakTile] { if (self && weakTile) self->showSocialMenu(weakTile); });
        }
        tiles_.push_back(tile);
    }
}

void StartRecordingCard::showSocialMenu(QWidget* anchor) {
    struct Social {
        const char* name;
        const char* aspect;
        const char* symbol;
        HUDSourcePreset preset;
    };
    const Social socials[] = {{"YouTube", "16:9", "play.rectangle.fill", HUDSourcePreset::youtube},
                              {"TikTok", "9:16", "music.note", HUDSourcePreset::tiktok},
                              {"Instagram", "1:1", "camera.fill", HUDSourcePreset::instagram}};
    std::vector<HUDPopoverEntry> entries{HUDPopoverEntry::section(QStringLiteral("Social"))};
    const QPointer<StartRecordingCard> self(this);
    for (const Social& social : socials) {
        // The preset is copied into the callback, because the array is local and gone by the time
        // a row is chosen.
        HUDPopoverAction action;
        action.title = QString::fromLatin1(social.name) + QLatin1Char(' ') + QString::fromLatin1(social.aspect);
        action.symbol = QString::fromLatin1(social.symbol);
        // The row closes the menu before it runs this.
        action.action = [self, preset = social.preset] { if (self && self->onStart_) self->onStart_(preset); };
        entries.push_back(HUDPopoverEntry::action(std::move(action)));
    }
    HUDPopoverPresenter::show(std::move(entries), anchor, 230);
}

namespace {

// The card's column from the top: the ring, the title, the subtitle, then the tiles.
struct StartCardMetrics {
    double titleTop, titleHeight, subtitleTop, subtitleHeight, tilesTop;
};
// Used by both resizeEvent and paintEvent, so the child widgets line up with the painted text. The
// title starts at 34 + 56 + 12 = 102; with text heights of 23 and 17 the subtitle starts at 129
// and the tiles at 172, ending at 282 within the minimum height of 320.
StartCardMetrics startCardMetrics() {
    StartCardMetrics m{};
    m.titleTop = 34 + 56 + 12;
    m.titleHeight = QFontMetricsF(controlFont(19, QFont::Bold)).height();
    m.subtitleTop = m.titleTop + m.titleHeight + 4;
    m.subtitleHeight = QFontMetricsF(controlFont(14, QFont::Normal)).height();
    m.tilesTop = m.subtitleTop + m.subtitleHeight + 26;
    return m;
}

} // namespace

void StartRecordingCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The 56 and 34 repeat the ring's fixed size and the top margin counted in startCardMetrics;
    // change them together.
    if (auto* ring = findChild<GradientCircleView*>(QStringLiteral("ring"))) ring->move((width() - 56) / 2, 34);
    // Four equal tiles, 10 apart, 30 in from the card's sides.
    const double top = startCardMetrics().tilesTop;
    // The divisor and the three gaps assume the four tiles made in the constructor. A card 700
    // wide gives 152.5 per tile.
    const double tileWidth = (width() - 60.0 - 3 * 10) / 4;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Each position is computed from the index, so rounding down does not add up: at a width
        // of 700 the tiles start at 30, 192, 355 and 517. The maximum stops a very narrow card
        // from asking for a negative width.
        tiles_[i]->setGeometry(QRect(int(30 + double(i) * (tileWidth + 10)), int(top), std::max(0, int(tileWidth)), 110));
    }
}

void StartRecordingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // fillRounded moves the path in by another half, so the 1-wide border covers 0.5 to 1.5 from
    // the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    fillRounded(painter, card, 18, QColor::fromRgbF(0.102f, 0.11f, 0.125f), whiteAlpha(0.12), 1);
    const StartCardMetrics m = startCardMetrics();
    drawLine(painter, QRectF(0, m.titleTop, width(), m.titleHeight), QStringLiteral("Start a recording"),
             controlFont(19, QFont::Bold), Qt::white, Qt::ElideRight, Qt::AlignCenter);
    drawLine(painter, QRectF(0, m.subtitleTop, width(), m.subtitleHeight),
             QStringLiteral("Capture your screen, camera and voice"), controlFont(14, QFont::Normal),
             HomeTheme::secondaryText(), Qt::ElideRight, Qt::AlignCenter);
}

// Capture rows and cards.

CaptureItemView::CaptureItemView(Style style, const Capture& capture, std::function<void(const Capture&)> onClick,
                                 QWidget* parent)
    : HomePressControl(nullptr, parent), style_(style), capture_(capture), thumb_(new ThumbnailView(this)) {
    // The base gets no action; this one is set here to hand the view's own capture to the
    // callback.
    action_ = [this, onClick = std::move(onClick)] {
        // A copy: the callback may re-render the list this view belongs to.
        const Capture capture = capture_;
        if (auto call = onClick) call(capture);
    };
    // A row shows the thumbnail as a real child, 40 square with 8 around it in a height of 56. In
    // a card the hidden child still loads and holds the picture.
    if (style_ == Style::row) {
        setFixedHeight(56);
        thumb_->setGeometry(8, 8, 40, 40);
    } else {
        // The card draws the picture itself, under its rounded outline and hover border.
        thumb_->hide();
    }
    // Lets clicks on the picture reach the item underneath, which is what handles them.
    thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the item a subtitle without a length until the thumbnail's result arrives.
    setSubtitle(std::nullopt);
    thumb_->onResult = [this](const ThumbnailResult& result) {
        // Called even when no length is known: the update() in setSubtitle is also what makes a
        // card repaint with its new picture.
        setSubtitle(result.durationSeconds);
        setAccessibleDescription(QString::fromStdString(result.problem));  // what the card shows under its letter
    };
    // Must come last. A kept result is delivered at once, so onResult has to be set already, and a
    // later setSubtitle(std::nullopt) would wipe out the length it brought.
    thumb_->configure(capture_);
}

void CaptureItemView::setSubtitle(std::optional<double> durationSeconds) {
    // Worked out against the current time once per call and then kept; painting reuses the stored
    // text and does not refresh it.
    subtitle_ = captureSubtitle(capture_, durationSeconds, std::chrono::system_clock::now());
    setAccessibleName(QString::fromStdString(capture_.fileName) + QStringLiteral(", ") + subtitle_);
    update();
}

QColor CaptureItemView::borderColor() const {
    if (style_ == Style::row) return Qt::transparent;
    return hovering_ ? withAlpha(HomeTheme::accentPurple(), 0.6) : HomeTheme::cardBorder();
}

double CaptureItemView::borderWidth() const {
    if (style_ == Style::row) return 0;
    return hovering_ ? 1.0 : 0.5;
}

void CaptureItemView::resizeEvent(QResizeEvent* event) {
    // Keeps the hidden view at the same size as the area paintControl asks it to fill.
    if (style_ == Style::card) thumb_->resize(width(), 140);
    HomePressControl::resizeEvent(event);
}

void CaptureItemView::paintControl(QPainter& painter) {
    const QString name = QString::fromStdString(capture_.fileName);
    if (style_ == Style::row) {
        fillRounded(painter, rect(), 10, hovering_ ? HomeTheme::rowHover() : QColor(Qt::transparent));
        // The text starts after the thumbnail's margin, width and gap, at 60, and ends 12 before a
        // 22-wide column for the chevron. In a row 300 wide it runs from 60 to 252, and the
        // 14-wide chevron sits centred in its column, from 268 to 282.
        const double left = 8 + 40 + 12;
        const double right = width() - 14 - 22 - 12;
        drawLine(painter, QRectF(left, 10, right - left, 18), name, controlFont(13, QFont::DemiBold), Qt::white);
        drawLine(painter, QRectF(left, 30, right - left, 16), subtitle_, controlFont(11, QFont::Normal),
                 HomeTheme::secondaryText());
        drawSymbol(painter, QStringLiteral("chevron.right"), QRectF(width() - 14 - 22 + 4, (height() - 14) / 2.0, 14, 14),
                   HomeTheme::mutedText());
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, whiteAlpha(0.04));
    // The clip rounds the picture's top corners, so paintThumbnail is given radius 0. It must be
    // lifted again before the border and text are drawn.
    painter.save();
    painter.setClipPath(outline);
    thumb_->paintThumbnail(painter, QRect(0, 0, width(), 140), 0);
    painter.restore();
    const double border = borderWidth();
    // The border goes on after the picture so that it stays visible over it, moved in by half its
    // width to stay inside the widget.
    painter.strokePath([&] {
        QPainterPath edge;
        edge.addRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
        return edge;
    }(), QPen(borderColor(), border));
    // The name takes y 148 to 165 and the subtitle 167 to 182, below the 140-high picture.
    drawLine(painter, QRectF(12, 140 + 8, width() - 24, 17), name, controlFont(12, QFont::DemiBold), Qt::white);
    drawLine(painter, QRectF(12, 140 + 8 + 17 + 2, width() - 24, 15), subtitle_, controlFont(11, QFont::Normal),
             HomeTheme::secondaryText());
}

} // namespace brimlark
