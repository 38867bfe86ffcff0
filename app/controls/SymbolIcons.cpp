/*
 * Turns a symbol name and a tint into a pixmap. The name is looked up in a fixed table that leads
 * either to an icon theme name or to an SVG string held here. renderShape draws that source at
 * device pixels, and symbolPixmap then replaces its colours with the tint, keeping only the
 * shape's alpha. The icon theme's search paths have to be set before the first theme lookup, so
 * symbolPixmap sees to that ahead of rendering. The other public functions only read the table and
 * load no icon.
 */
#include "SymbolIcons.h"

#include "Theme.h"

#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <map>

namespace brimlark {

namespace {

// An entry fills one of the two fields. renderShape looks at svg first and reads themeName only
// when svg is null, so an entry with neither would have nothing to draw.
struct SymbolSource {
    const char* themeName = nullptr; // a freedesktop icon name, or
    const char* svg = nullptr;       // our own drawing on a 16 × 16 canvas
};

// Our own shapes, drawn where the icon theme has nothing that reads the same.
#define BRIMLARK_SVG(body) "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' width='16' height='16'>" body "</svg>"

// The brackets mirror each other about x 8, and the slash from 9.2 to 6.8 crosses the canvas
// centre. The black here and in the shapes below never reaches the screen; it only marks which
// pixels the tint will cover.
constexpr const char* codeBrackets =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M5 4.5L1.5 8L5 11.5M11 4.5L14.5 8L11 11.5M9.2 3L6.8 13'/>");
// Both uprights lean 1.3 units to the left over their height of 12. The lower bar is shifted left
// by 0.5 to follow that lean, which over the 4.4 between the bars comes to about 0.48.
constexpr const char* numberSign =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' "
                 "d='M6.3 2L5 14M11 2L9.7 14M2.5 5.8h11.5M2 10.2h11.5'/>");
// One closed outline without a stroke. The lower half is roughly the upper one after a half turn:
// the tip at 9.5, 3.5 answers the one at 6.5, 12.5.
constexpr const char* boltHorizontal =
    BRIMLARK_SVG("<path fill='#000' d='M1 9.2L9.5 3.5L8.6 7H15L6.5 12.5L7.4 9.2z'/>");
// Only the top sheet is a closed diamond. The two below are open angles, each 3 units further down
// than the edge above, so their hidden sides are not drawn.
constexpr const char* stackedSquares =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linejoin='round' "
                 "d='M8 1.8L14.2 5L8 8.2L1.8 5z M1.8 8L8 11.2L14.2 8 M1.8 11L8 14.2L14.2 11'/>");

// The disc has radius 7 around the centre. The even-odd rule makes the cross a hole; both outlines
// run the same way round, so the default rule would fill the cross in and leave a plain disc.
constexpr const char* circleWithCross =
    BRIMLARK_SVG("<path fill-rule='evenodd' fill='#000' d='M1 8a7 7 0 1 0 14 0a7 7 0 1 0 -14 0z "
                 "M6.197 11.005L8 9.202L9.803 11.005L11.005 9.803L9.202 8L11.005 6.197L9.803 4.995L8 6.798"
                 "L6.197 4.995L4.995 6.197L6.798 8L4.995 9.803z'/>");
// The same disc as the cross above, so the two can take each other's place without a change of
// size. The tick is again cut out and shows whatever lies behind the icon.
constexpr const char* circleWithCheck =
    BRIMLARK_SVG("<path fill-rule='evenodd' fill='#000' d='M1 8a7 7 0 1 0 14 0a7 7 0 1 0 -14 0z "
                 "M4.3 8.2L5.5 7L7 8.5L10.5 5L11.7 6.2L7 10.9z'/>");
// Four corners with arms of 3.5 units, which leaves gaps of 5 between 5.5 and 10.5 on each side.
constexpr const char* viewfinder =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M2 5.5V2h3.5M10.5 2H14v3.5M14 10.5V14h-3.5M5.5 14H2v-3.5'/>");
// Two four-pointed stars: the large one reaches 5 units from 6, 6.5 and the small one 3 units from
// 12, 11.5.
constexpr const char* sparkles =
    BRIMLARK_SVG("<path fill='#000' d='M6 1.5L7.2 5.3L11 6.5L7.2 7.7L6 11.5L4.8 7.7L1 6.5L4.8 5.3z "
                 "M12 8.5L12.75 10.75L15 11.5L12.75 12.25L12 14.5L11.25 12.25L9 11.5L11.25 10.75z'/>");
// The two inner corner marks stand 2.75 units inside the outline's path on both axes, at the top
// left and the bottom right.
constexpr const char* aspectRatio =
    BRIMLARK_SVG("<rect x='1.75' y='3.25' width='12.5' height='9.5' rx='1.75' fill='none' stroke='#000' "
                 "stroke-width='1.5'/><path fill='none' stroke='#000' stroke-width='1.3' stroke-linecap='round' "
                 "d='M4.5 8.2V6h2.3M11.5 7.8V10H9.2'/>");
// A dash and its gap take 4.1 units along the path, before the stroke's own width is considered.
constexpr const char* dashedRectangle =
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.5' fill='none' stroke='#000' "
                 "stroke-width='1.5' stroke-dasharray='2.5 1.6'/>");
// The stroke straddles its path: radius 6.25 with width 1.5 covers 5.5 to 7, so the ring is as
// large as the filled discs above.
constexpr const char* circleOutline =
    BRIMLARK_SVG("<circle cx='8' cy='8' r='6.25' fill='none' stroke='#000' stroke-width='1.5'/>");
// The ring's inner side is at 5.5 and the dot ends at 3.5, leaving a gap of 2 units that keeps
// them apart at small sizes.
constexpr const char* recordRing =
    BRIMLARK_SVG("<circle cx='8' cy='8' r='6.25' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<circle cx='8' cy='8' r='3.5' fill='#000'/>");
// The head's corner and the end of the shaft are the same point, 11.5, 4.5, so they join without a
// gap.
constexpr const char* arrowUpRight =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.6' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M4.5 11.5L11.5 4.5M6 4.5h5.5V10'/>");
// The first part is the open lip, dipping from y 9 to 10.6 in the middle. The second is the body
// around it, starting from the same left end.
constexpr const char* tray =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linejoin='round' "
                 "d='M2 9h3.3l1 1.6h3.4l1-1.6H14M2 9l1.8-5.2h8.4L14 9v4.2H2z'/>");
// The cloud's base is left open from x 5 to 11 so that the arrow's shaft, at x 8, can pass through
// it down to y 13.8.
constexpr const char* cloudUp =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.3' stroke-linejoin='round' stroke-linecap='round' "
                 "d='M5 12.5H4.2a2.7 2.7 0 0 1-.3-5.4a4 4 0 0 1 7.7-1a2.9 2.9 0 0 1 .4 6.4H11M8 13.8V8.2M6 10.2l2-2l2 2'/>");
// The review window's AI actions and action rows.
constexpr const char* ladybug =
    BRIMLARK_SVG("<path fill='#000' fill-rule='evenodd' d='M5.2 4.2a2.8 2.2 0 0 1 5.6 0z "
                 "M3 9.2a5 5.2 0 0 1 10 0a5 5.2 0 0 1-10 0z M7.45 5.6h1.1v8.3h-1.1z'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.1' stroke-linecap='round' "
                 "d='M5.6 2.6L4.4 1.4M10.4 2.6l1.2-1.2M3.2 8H1.3M12.8 8h1.9M3.6 11.6l-1.6 1.1M12.4 11.6l1.6 1.1'/>");
// The second row repeats the first 7 units lower, both the tick and its line.
constexpr const char* checklist =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M1.8 3.6l1.2 1.2l2.2-2.4M1.8 10.6l1.2 1.2l2.2-2.4M7.5 3.8H14.2M7.5 10.8H14.2'/>");
// The level line runs from 4.8 to 11.2, just the rims of the two lower dots (3 + 1.8 and 13 -
// 1.8). A moved dot needs its line ends moved too.
constexpr const char* connectedPoints =
    BRIMLARK_SVG("<circle cx='3' cy='12.5' r='1.8' fill='#000'/><circle cx='8' cy='3' r='1.8' fill='#000'/>"
                 "<circle cx='13' cy='12.5' r='1.8' fill='#000'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.2' stroke-dasharray='1.4 1.4' "
                 "d='M3.9 10.8L7.1 4.7M8.9 4.7l3.2 6.1M4.8 12.5h6.4'/>");
// The upload chip's states: the cloud with a check, turning arrows or an exclamation mark inside.
#define BRIMLARK_CLOUD_OUTLINE "<path fill='none' stroke='#000' stroke-width='1.3' stroke-linejoin='round' " \
    "d='M4.2 12.5a2.7 2.7 0 0 1-.3-5.4a4 4 0 0 1 7.7-1a2.9 2.9 0 0 1 .4 6.4z'/>"
// Unlike the upload cloud, the shared outline is closed at the base, and the mark has to fit in
// its lower half.
constexpr const char* cloudCheck =
    BRIMLARK_SVG(BRIMLARK_CLOUD_OUTLINE "<path fill='none' stroke='#000' stroke-width='1.3' stroke-linecap='round' "
                 "stroke-linejoin='round' d='M6 9.5l1.4 1.4l2.7-2.7'/>");
// The two arcs are each other's half turn about 8, 9.7, and the small angles are their arrow
// heads. The stroke is thinner than the cloud's because the arcs have a radius of only 1.7.
constexpr const char* cloudSync =
    BRIMLARK_SVG(BRIMLARK_CLOUD_OUTLINE "<path fill='none' stroke='#000' stroke-width='1.1' stroke-linecap='round' "
                 "stroke-linejoin='round' d='M6.4 9.3a1.7 1.7 0 0 1 3-.6M9.6 10.1a1.7 1.7 0 0 1-3 .6M9.5 7.6v1.1H8.4"
                 "M6.5 11.2v-1.1h1.1'/>");
constexpr const char* cloudExclamation =
    BRIMLARK_SVG(BRIMLARK_CLOUD_OUTLINE "<path fill='none' stroke='#000' stroke-width='1.4' stroke-linecap='round' "
                 "d='M8 7.4v2.1'/><circle cx='8' cy='11' r='.8' fill='#000'/>");
// The coming destinations of the upload menu (the ladybug above serves it too).
constexpr const char* filterCircle =
    BRIMLARK_SVG("<path fill-rule='evenodd' fill='#000' d='M1 8a7 7 0 1 0 14 0a7 7 0 1 0 -14 0z "
                 "M4.2 5.4h7.6v1.2H4.2z M5.4 7.4h5.2v1.2H5.4z M6.6 9.4h2.8v1.2H6.6z'/>");

// The aspect presets' outlines: each frame drawn in its own proportions.
constexpr const char* landscapeFrame =
    BRIMLARK_SVG("<rect x='1.75' y='3.75' width='12.5' height='8.5' rx='1.5' fill='none' stroke='#000' stroke-width='1.5'/>");
// With its stroke the frame measures 13 by 13, against 14 by 10 for the landscape one above.
constexpr const char* squareFrame =
    BRIMLARK_SVG("<rect x='2.25' y='2.25' width='11.5' height='11.5' rx='1.5' fill='none' stroke='#000' stroke-width='1.5'/>");
// The inner card is centred: 4.5 to 11.5 across and 5.5 to 10.5 down. The table uses this drawing
// both for an aspect preset and for a centred inset, so a change here shows in both.
constexpr const char* classicFrame =
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.5' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<rect x='4.5' y='5.5' width='7' height='5' rx='0.8' fill='#000'/>");
// With its stroke the frame spans the full 16 units and is 8 high. The two ticks keep to x 8,
// above and below it.
constexpr const char* widescreenFrame =
    BRIMLARK_SVG("<rect x='0.75' y='4.75' width='14.5' height='6.5' rx='1.3' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.3' stroke-linecap='round' d='M8 1v2.3M8 12.7V15'/>");
// The frame layouts not drawn by the shapes above: the card filling the frame, and the sliders of a
// custom layout.
constexpr const char* largeCard =
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.75' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<rect x='3.5' y='4.5' width='9' height='7' rx='0.8' fill='#000'/>");
// The knobs sit at different places along the tracks, 5, 10.5 and 7, and are filled so that they
// cover the line under them.
constexpr const char* sliders =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linecap='round' d='M2 4h12M2 8h12M2 12h12'/>"
                 "<circle cx='5' cy='4' r='1.7' fill='#000'/><circle cx='10.5' cy='8' r='1.7' fill='#000'/>"
                 "<circle cx='7' cy='12' r='1.7' fill='#000'/>");
// The webcam bubble's shapes and places, as the camera menu offers them.
constexpr const char* portraitRectangle =
    BRIMLARK_SVG("<rect x='3.75' y='1.75' width='8.5' height='12.5' rx='1.75' fill='none' stroke='#000' stroke-width='1.5'/>");
constexpr const char* leftHalfFilled =
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.75' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<path fill='#000' d='M2.5 3.5h5.5v9H2.5z'/>");
// The mirror image of the one above: the fill runs from the middle to 13.5, where the stroke
// begins.
constexpr const char* rightHalfFilled =
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.75' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<path fill='#000' d='M8 3.5h5.5v9H8z'/>");
// The screenshot editor's tools: letters, a marker, a dotted ring and two stacked cards.
constexpr const char* letters =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M1.5 13.5L5.25 3l3.75 10.5M2.9 9.8h4.7M14.5 9v4.5'/>"
                 "<circle cx='12.3' cy='11.4' r='2' fill='none' stroke='#000' stroke-width='1.4'/>");
// The body is an outline and the tip is filled, and a short line below stands for the mark it
// leaves.
constexpr const char* marker =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linejoin='round' "
                 "d='M10.2 1.8l4 4l-6.6 6.6l-4-4z'/><path fill='#000' d='M3.2 9.2l3.6 3.6l-1.4 1.4H1.8v-0.6z'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.4' stroke-linecap='round' d='M9.5 14.5h5'/>");
// Ten dots at steps of 36 degrees on a circle of radius 6. The second one, for instance, is at 8 +
// 6 cos 36° = 12.85 and 8 + 6 sin 36° = 11.53.
constexpr const char* dottedCircle =
    BRIMLARK_SVG("<g fill='#000'><circle cx='14' cy='8' r='1.05'/><circle cx='12.85' cy='11.53' r='1.05'/>"
                 "<circle cx='9.85' cy='13.71' r='1.05'/><circle cx='6.15' cy='13.71' r='1.05'/>"
                 "<circle cx='3.15' cy='11.53' r='1.05'/><circle cx='2' cy='8' r='1.05'/><circle cx='3.15' cy='4.47' r='1.05'/>"
                 "<circle cx='6.15' cy='2.29' r='1.05'/><circle cx='9.85' cy='2.29' r='1.05'/>"
                 "<circle cx='12.85' cy='4.47' r='1.05'/></g>");
// The rear card is drawn only where it shows. Its inner edges, y 4.8 and x 12.2, leave a gap of
// 1.2 to the front card, whose top is at 6 and right side at 11; with a single tint the gap is
// what separates them.
constexpr const char* stackedCards =
    BRIMLARK_SVG("<path fill='#000' d='M6 1.5h7.5a1 1 0 0 1 1 1V9h-2.3V4.8H5V2.5a1 1 0 0 1 1-1z'/>"
                 "<rect x='1.5' y='6' width='9.5' height='8.5' rx='1' fill='#000'/>");
// The share sheet's destinations: a speech bubble and a briefcase (the checklist and the angle
// brackets with a slash are above).
constexpr const char* speechBubble =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' stroke-linejoin='round' "
                 "d='M3.5 2.5h9a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H7.5L4 14v-2.5h-.5a2 2 0 0 1-2-2v-5a2 2 0 0 1 2-2z'/>");
// The handle ends at y 4.5, within the case's top stroke, which covers 4 to 5.5, so no seam shows.
constexpr const char* briefcase =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.4' stroke-linejoin='round' "
                 "d='M5.5 4.5V3a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.5'/>"
                 "<rect x='1.75' y='4.75' width='12.5' height='9' rx='1.5' fill='none' stroke='#000' stroke-width='1.5'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.3' d='M2 8.5h12'/>");
// The arguments must be string literals, since they are joined to the text around them before
// compilation proper. The small card is 4 by 3 units.
#define BRIMLARK_INSET(x, y) \
    BRIMLARK_SVG("<rect x='1.75' y='2.75' width='12.5' height='10.5' rx='1.75' fill='none' stroke='#000' " \
                 "stroke-width='1.5'/><rect x='" x "' y='" y "' width='4' height='3' rx='0.8' fill='#000'/>")
// The values 4 and 8 across, 5 and 8 down put the card 1.5 units from the stroke's inner side in
// each corner: here 4 - 2.5 and 5 - 3.5, at the far corner 13.5 - 12 and 12.5 - 11.
constexpr const char* insetTopLeading = BRIMLARK_INSET("4", "5");
constexpr const char* insetTopTrailing = BRIMLARK_INSET("8", "5");
constexpr const char* insetBottomLeading = BRIMLARK_INSET("4", "8");
constexpr const char* insetBottomTrailing = BRIMLARK_INSET("8", "8");
#undef BRIMLARK_INSET
// A stretch between two brackets: marking a selection on a timeline.
constexpr const char* bracketedRange =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.5' d='M5 2.75H2.75v10.5H5M11 2.75h2.25v10.5H11'/>"
                 "<path fill='none' stroke='#000' stroke-width='1.5' stroke-linecap='round' d='M5.75 8h4.5'/>");
// A free pen line: drawing over the screen while recording.
constexpr const char* scribble =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.6' stroke-linecap='round' stroke-linejoin='round' "
                 "d='M1.8 11.5c1.6-3.8 3.2-6.8 4.5-6.8c1.6 0 .2 5.6 1.9 5.6c1.5 0 2.6-5.4 4.2-5.4c1 0 1 2.4 1.8 4.2'/>");
// Two links of a chain, level and bold enough to read at menu size.
constexpr const char* chainLinks =
    BRIMLARK_SVG("<path fill='none' stroke='#000' stroke-width='1.7' stroke-linecap='round' "
                 "d='M6.8 5H4.6a3 3 0 0 0 0 6h2.2M9.2 5h2.2a3 3 0 0 1 0 6H9.2M5.5 8h5'/>");
#undef BRIMLARK_SVG
#undef BRIMLARK_CLOUD_OUTLINE

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. A single string in an entry is a theme name and leaves svg null; a null followed by a
// shape chooses our own drawing. Names may share a picture, as mic and mic.fill do, so the lookup
// cannot be reversed from picture to name.
const std::map<QString, SymbolSource>& registry() {
    static const std::map<QString, SymbolSource> symbols = {
        // marks and navigation
        {"checkmark", {"object-select-symbolic"}},
        {"checkmark.circle.fill", {nullptr, circleWithCheck}},
        {"selection.pin.in.out", {nullptr, bracketedRange}},
        {"xmark", {"window-close-symbolic"}},
        {"xmark.circle.fill", {nullptr, circleWithCross}},
        {"chevron.down", {"pan-down-symbolic"}},
        {"chevron.left", {"pan-start-symbolic"}},
        {"chevron.right", {"pan-end-symbolic"}},
        {"plus", {"list-add-symbolic"}},
        {"ellipsis", {"view-more-horizontal-symbolic"}},
        {"circle", {nullptr, circleOutline}},
        {"exclamationmark.triangle", {"dialog-warning-symbolic"}},
        {"arrow.clockwise", {"view-refresh-symbolic"}},
        {"arrow.triangle.2.circlepath", {"emblem-synchronizing-symbolic"}},
        {"arrow.uturn.backward", {"edit-undo-symbolic"}},
        {"arrow.up.right", {nullptr, arrowUpRight}},
        {"arrow.up.right.square", {"send-to-symbolic"}},
        {"arrow.down.to.line", {"folder-download-symbolic"}},
        {"arrow.down.circle", {"folder-download-symbolic"}},
        // capture sources and devices
        {"mic", {"audio-input-microphone-symbolic"}},
        {"mic.fill", {"audio-input-microphone-symbolic"}},
        {"mic.slash", {"microphone-disabled-symbolic"}},
        {"mic.slash.fill", {"microphone-disabled-symbolic"}},
        {"video", {"camera-video-symbolic"}},
        {"video.fill", {"camera-video-symbolic"}},
        {"video.slash", {"camera-disabled-symbolic"}},
        {"video.slash.fill", {"camera-disabled-symbolic"}},
        {"web.camera.fill", {"camera-web-symbolic"}},
        {"accessibility", {"preferences-desktop-accessibility-symbolic"}},
        {"camera.fill", {"camera-photo-symbolic"}},
        {"camera.aperture", {"camera-web-symbolic"}},
        {"camera.viewfinder", {"applets-screenshooter-symbolic"}},
        {"viewfinder", {nullptr, viewfinder}},
        {"text.viewfinder", {"insert-text-symbolic"}},
        {"display", {"video-display-symbolic"}},
        {"macwindow", {"focus-windows-symbolic"}},
        {"app", {"application-x-executable-symbolic"}},
        {"laptopcomputer", {"computer-symbolic"}},
        {"iphone", {"phone-symbolic"}},
        {"keyboard.fill", {"input-keyboard-symbolic"}},
        {"command", {"input-keyboard-symbolic"}},  // key combinations, on a keyboard's own picture
        {"cursorarrow.rays", {"input-mouse-symbolic"}},
        {"cursorarrow.click.2", {"input-mouse-symbolic"}},
        {"speaker.wave.2", {"audio-volume-medium-symbolic"}},
        {"speaker.wave.2.fill", {"audio-volume-medium-symbolic"}},
        {"speaker.slash", {"audio-volume-muted-symbolic"}},
        {"aspectratio", {nullptr, aspectRatio}},
        {"rectangle.portrait", {nullptr, portraitRectangle}},
        {"rectangle.lefthalf.filled", {nullptr, leftHalfFilled}},
        {"rectangle.leadinghalf.filled", {nullptr, leftHalfFilled}},
        {"rectangle.trailinghalf.filled", {nullptr, rightHalfFilled}},
        {"rectangle.inset.topleading.filled", {nullptr, insetTopLeading}},
        {"rectangle.inset.topright.filled", {nullptr, insetTopTrailing}},
        {"rectangle.inset.bottomleading.filled", {nullptr, insetBottomLeading}},
        {"rectangle.inset.bottomright.filled", {nullptr, insetBottomTrailing}},
        {"rectangle.dashed", {nullptr, dashedRectangle}},
        {"rectangle.center.inset.filled", {nullptr, classicFrame}},
        {"rectangle.inset.filled", {nullptr, largeCard}},
        {"rectangle.inset.topleft.filled", {nullptr, insetTopLeading}},
        {"slider.horizontal.3", {nullptr, sliders}},
        {"rectangle", {nullptr, landscapeFrame}},
        {"square", {nullptr, squareFrame}},
        {"rectangle.ratio.4.to.3", {nullptr, classicFrame}},
        {"rectangle.expand.vertical", {nullptr, widescreenFrame}},
        // recording and playback
        {"record.circle", {nullptr, recordRing}},
        {"record.circle.fill", {"media-record-symbolic"}},
        {"play.fill", {"media-playback-start-symbolic"}},
        {"play.circle.fill", {"media-playback-start-symbolic"}},
        {"play.rectangle", {"video-x-generic-symbolic"}},
        {"play.rectangle.fill", {"video-x-generic-symbolic"}},
        {"pause.fill", {"media-playback-pause-symbolic"}},
        {"arrow.up.left.and.arrow.down.right", {"view-fullscreen-symbolic"}},
        {"arrow.down.right.and.arrow.up.left", {"view-restore-symbolic"}},
        {"stop.fill", {"media-playback-stop-symbolic"}},
        {"stop.circle.fill", {"media-playback-stop-symbolic"}},
        {"plus.magnifyingglass", {"zoom-in-symbolic"}},
        {"1.magnifyingglass", {"zoom-original-symbolic"}},
        {"minus.magnifyingglass", {"zoom-out-symbolic"}},
        // files, sharing and the account
        {"doc.on.doc", {"edit-copy-symbolic"}},
        {"doc.on.doc.fill", {"edit-copy-symbolic"}},
        {"doc.richtext", {"x-office-document-symbolic"}},
        {"square.stack.3d.up", {nullptr, stackedSquares}},
        {"chevron.left.forwardslash.chevron.right", {nullptr, codeBrackets}},
        {"number", {nullptr, numberSign}},
        {"bolt.horizontal", {nullptr, boltHorizontal}},
        {"link", {nullptr, chainLinks}},
        {"trash", {"user-trash-symbolic"}},
        {"tray", {nullptr, tray}},
        {"folder.fill", {"folder-symbolic"}},
        {"folder", {"folder-symbolic"}},
        {"photo.fill", {"image-x-generic-symbolic"}},
        {"photo.on.rectangle.angled", {"folder-pictures-symbolic"}},
        {"film.fill", {"video-x-generic-symbolic"}},
        {"music.note", {"audio-x-generic-symbolic"}},
        {"square.and.arrow.down", {"document-save-symbolic"}},
        {"square.and.arrow.up", {"emblem-shared-symbolic"}},
        {"square.and.arrow.up.fill", {"emblem-shared-symbolic"}},
        {"icloud.and.arrow.up", {nullptr, cloudUp}},
        {"icloud.fill", {"weather-overcast-symbolic"}},
        {"checkmark.icloud", {nullptr, cloudCheck}},
        {"arrow.triangle.2.circlepath.icloud", {nullptr, cloudSync}},
        {"exclamationmark.icloud", {nullptr, cloudExclamation}},
        {"bubble.left.and.bubble.right.fill", {"user-available-symbolic"}},
        {"line.3.horizontal.decrease.circle.fill", {nullptr, filterCircle}},
        {"cloud.fill", {"weather-overcast-symbolic"}},
        {"globe", {"web-browser-symbolic"}},
        {"person.crop.circle", {"avatar-default-symbolic"}},
        {"person.crop.circle.fill", {"avatar-default-symbolic"}},
        {"person.crop.circle.badge.plus", {"contact-new-symbolic"}},
        {"person.2", {"system-users-symbolic"}},
        {"lock", {"changes-prevent-symbolic"}},
        {"lock.fill", {"changes-prevent-symbolic"}},
        // settings and tools
        {"gearshape", {"emblem-system-symbolic"}},
        {"house", {"go-home-symbolic"}},
        {"square.stack.3d.up", {nullptr, stackedCards}},
        {"envelope", {"mail-unread-symbolic"}},
        {"gearshape.fill", {"emblem-system-symbolic"}},
        {"sparkles", {nullptr, sparkles}},
        {"text.bubble", {"media-view-subtitles-symbolic"}},
        {"text.alignleft", {"format-justify-left-symbolic"}},
        {"pencil.tip", {"document-edit-symbolic"}},
        {"scribble", {nullptr, scribble}},
        {"textformat", {nullptr, letters}},
        {"highlighter", {nullptr, marker}},
        {"circle.dotted", {nullptr, dottedCircle}},
        {"rectangle.fill.on.rectangle.fill", {nullptr, stackedCards}},
        {"paintpalette.fill", {"preferences-color-symbolic"}},
        {"square.grid.2x2", {"view-grid-symbolic"}},
        {"square.grid.2x2.fill", {"view-grid-symbolic"}},
        {"list.bullet.rectangle", {"view-list-symbolic"}},
        {"eye.slash.fill", {"view-conceal-symbolic"}},
        {"eye", {"view-reveal-symbolic"}},
        {"bell.slash.fill", {"notifications-disabled-symbolic"}},
        {"bookmark.fill", {"user-bookmarks-symbolic"}},
        {"book.closed", {"accessories-dictionary-symbolic"}},
        {"message", {nullptr, speechBubble}},
        {"briefcase", {nullptr, briefcase}},
        {"checklist", {nullptr, checklist}},
        {"scissors", {"edit-cut-symbolic"}},
        {"moon.fill", {"weather-clear-night-symbolic"}},
        {"clock.fill", {"document-open-recent-symbolic"}},
        {"clock.arrow.circlepath", {"document-open-recent-symbolic"}},
        // the review window's Actions tab
        {"ladybug.fill", {nullptr, ladybug}},
        {"envelope", {"mail-unread-symbolic"}},
        {"paperplane", {"mail-send-symbolic"}},
        {"point.3.connected.trianglepath.dotted", {nullptr, connectedPoints}},
    };
    return symbols;
}

// Names must match exactly, including case: mic is found, Mic gives null. Callers have to test for
// null, and must not free the result, which belongs to the table.
const SymbolSource* sourceFor(const QString& name) {
    const auto& symbols = registry();
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : &it->second;
}

// Theme icons come from the user's theme first and from Adwaita (installed with the application's
// dependencies) when the user's theme lacks them. Platforms without a desktop theme (offscreen, bare
// X servers) may not list the XDG icon folders, so they are added here once.
void prepareIconThemeOnce() {
    // A static's initializer runs once, so later calls cost only a check. The settings made here
    // belong to the whole process and affect every QIcon theme lookup in it.
    static const bool prepared = [] {
        // Starts from the paths Qt already has and only appends, so folders it knew keep their
        // precedence.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = QDir(dataDir).filePath("icons");
            if (!paths.contains(icons) && QDir(icons).exists()) paths << icons;
        }
        if (!paths.contains("/usr/share/icons") && QDir("/usr/share/icons").exists()) paths << "/usr/share/icons";
        QIcon::setThemeSearchPaths(paths);
        // A theme that is already chosen stays in force; Adwaita becomes the main theme only when
        // there is none. As the fallback it is asked for icons the main theme does not have.
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName("Adwaita");
        QIcon::setFallbackThemeName("Adwaita");
        return true;
    }();
    (void)prepared;
}

// Returns an image of exactly the requested pixel size, transparent around the shape, or a null
// image when no theme supplies the icon.
QImage renderShape(const SymbolSource& source, QSize pixelSize) {
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this they would count as coverage and be
    // tinted.
    image.fill(Qt::transparent);
    if (source.svg) {
        QSvgRenderer renderer(QByteArray(source.svg));
        QPainter painter(&image);
        // The 16 unit canvas is stretched to the whole image: at 32×32 a unit is 2 pixels and a
        // 1.5 stroke becomes 3 pixels wide. A size that is not square distorts the shape.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
        return image;
    }
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(source.themeName));
    if (icon.isNull()) return {};
    const QPixmap pixmap = icon.pixmap(pixelSize);
    if (pixmap.isNull()) return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled down proportionally only: a smaller theme image is centred, not blown up.
    QSize drawn = pixmap.size();
    // A 48×24 picture for a 32×32 image is reduced to 32×16 and placed at 0, 8. A 16×16 one keeps
    // its size and goes to 8, 8.
    if (drawn.width() > pixelSize.width() || drawn.height() > pixelSize.height())
        drawn = drawn.scaled(pixelSize, Qt::KeepAspectRatio);
    const QPoint origin((pixelSize.width() - drawn.width()) / 2, (pixelSize.height() - drawn.height()) / 2);
    painter.drawPixmap(QRect(origin, drawn), pixmap);
    return image;
}

} // namespace

// Tells only that the table has the name. The theme may still lack the icon, in which case
// symbolPixmap returns a null pixmap.
bool isKnownSymbol(const QString& name) { return sourceFor(name) != nullptr; }

// An empty result means either an unknown name or one of our own drawings; isKnownSymbol tells the
// two apart.
QString symbolThemeName(const QString& name) {
    const SymbolSource* source = sourceFor(name);
    return source && source->themeName ? QString::fromLatin1(source->themeName) : QString();
}

// Follows the map's order, so the names come sorted by QString comparison and without repeats.
QStringList knownSymbols() {
    QStringList names;
    for (const auto& [name, source] : registry()) names << name;
    return names;
}

// The size is in logical pixels. An unknown name, an empty size or an icon no theme has gives a
// null pixmap, which callers must expect.
QPixmap symbolPixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio) {
    assertMainThread();
    const SymbolSource* source = sourceFor(name);
    if (!source || size.isEmpty()) return {};
    prepareIconThemeOnce();
    // Rendered at the final pixel count instead of being enlarged afterwards: 16×16 at a ratio of
    // 1.5 is drawn as 24×24.
    QImage image = renderShape(*source, (QSizeF(size) * devicePixelRatio).toSize());
    if (image.isNull()) return {};
    // A template image: keep the shape's coverage, take the colour from the tint.
    QPainter painter(&image);
    // SourceIn multiplies the tint by the alpha already in the image. A tint of opacity 0.85 gives
    // 0.85 inside the shape, about 0.43 on an edge pixel half covered, and nothing outside.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    // The painter has to let go of the image before it is moved into the pixmap.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes the 24×24 pixels of that example take up 16×16 in a layout again; without it the icon
    // would appear one and a half times too large.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace brimlark
