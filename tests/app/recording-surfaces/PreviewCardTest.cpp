// The preview card offscreen with recorded post-capture actions, a fake clock, clipboard and beep:
// the chips on hover, stacking, copying with its feedback, the upload chip and overlay from the
// capture manager, the menu and the requests it posts under their literal names, clicks on the
// media, unreadable pictures and the placement.
#include "CardsTestSupport.h"

#include "app/controls/GlassButton.h"
#include "app/controls/SystemBeep.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/LoopingVideoPreview.h"
#include "app/recording-surfaces/NamedAnimations.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolTip>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Opens preview cards against recorded post-capture actions, a fake clock, a fake clipboard and
// observed notifications, then checks what each card shows, copies or posts. A test builds a
// capture record, mostly with a picture file to match, opens the card and lets a screenshot settle
// before looking at it. Changes reach the card either directly, through its chips and methods, or
// by way of the capture manager; tests that use the manager add the capture to its recents before
// opening the card. Timed feedback runs on the fake clock, so tests step to just short of a
// deadline and then past it.
class PreviewCards : public CardsTest {
protected:
    // Without the manager the card is handed a null pointer and has only the status in its own
    // capture to go by.
    PreviewCard* open(const Capture& shown, bool withManager = false) {
        PreviewCard* card = PreviewCard::open(shown, withManager ? &manager() : nullptr, services());
        waitForPicture(card);
        return card;
    }
    // Recordings return at once, as there is no still picture to wait for. Settled also covers
    // failure: the unreadable files further down pass through here too and have to end the wait
    // rather than run into its 20 s limit. A failed assertion leaves only this helper, so open()
    // still returns the card.
    static void waitForPicture(PreviewCard* card) {
        if (card->capture().kind != CaptureKind::screenshot) return;
        ASSERT_TRUE(QTest::qWaitFor([card] { return card->pictureSettled(); }, 20000));
    }
    // Every notification posted under a name, with its user info.
    void watch(const char* name) {
        // The list lives on the heap because the observer below keeps its bare address; m_watched
        // owns it and may grow with later watch() calls without moving it.
        auto* seen = new std::vector<QVariantMap>;
        m_watched.emplace_back(seen);
        notifications.addObserver(name, &m_context, [seen](const Notification& n) { seen->push_back(n.userInfo); });
    }
    // The index follows the order of the watch() calls, 0 for the first. An index that was not
    // watched throws instead of reading past the end.
    std::vector<QVariantMap>& posted(std::size_t index) { return *m_watched.at(index); }
    // Pairs the record with a picture file of the same name, so the card finds something to load.
    // The status goes into the record only; the manager learns of the capture when a test adds it.
    Capture screenshot(const std::string& name, const std::string& status = "idle") {
        Capture shot = capture(name, CaptureKind::screenshot, status);
        picture(name);
        return shot;
    }

private:
    QObject m_context;
    // One list for each watch() call, in call order. They are held by pointer so that growth moves
    // the pointers and not the lists the observers write to.
    std::vector<std::unique_ptr<std::vector<QVariantMap>>> m_watched;
};

// All but the last step runs with motion reduced, so the opacity jumps between 0 and 1 and can be
// read right after each event.
TEST_F(PreviewCards, ChipsShowOnlyWhileThePointerIsOver) {
    actions.possible = {PostCaptureAction::reveal};
    PreviewCard* card = open(screenshot("shot.png"));
    // The cast is unchecked: it relies on each chip carrying an opacity effect as its graphics
    // effect.
    const auto opacity = [](GlassButton* chip) {
        return static_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect())->opacity();
    };
    // Chips that are not shown are transparent rather than hidden widgets, so the opacity is what
    // has to be read.
    for (GlassButton* chip : {card->closeChip(), card->uploadChip(), card->revealChip(), card->copyChip()})
        EXPECT_EQ(opacity(chip), 0);
    // The event goes to the card's window and not to a chip, since hovering counts for the card as
    // a whole.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(card->window(), &enter);
    EXPECT_TRUE(card->chipsVisible());
    EXPECT_EQ(opacity(card->copyChip()), 1);
    EXPECT_EQ(card->revealChip()->toolTip(), "Show in folder");
    EXPECT_EQ(card->copyChip()->toolTip(), "Copy screenshot");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card->window(), &leave);
    EXPECT_EQ(opacity(card->copyChip()), 0);

    // With motion the chips fade, by name.
    ReduceMotionProvider::Override moving(false);
    // The leave event above has hidden the chips, so there is a real change to animate here.
    card->setChipsVisible(true);
    EXPECT_TRUE(card->animations().isRunning("brimlark.preview-card.chips"));
}

// A card is seldom the active window (it never takes the focus), yet resting the pointer on a chip
// shows what it does; after an upload the upload chip offers the link.
TEST_F(PreviewCards, ChipsShowTheirTooltipsWhileAnotherWindowIsActive) {
    const Capture shot = screenshot("shot.png");
    manager().addRecent(shot);
    PreviewCard* card = open(shot, true);
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The premise of the test: Qt by default shows tooltips only in the active window, so if the
    // card were active the tips would appear anyway and prove nothing.
    ASSERT_FALSE(card->window()->isActiveWindow());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(card->window(), &enter);
    ASSERT_TRUE(card->chipsVisible());

    // Both the visibility and the text are awaited, because the previous chip's tip may still be
    // up when the pointer arrives. After "Close", for example, the wait for "Upload to cloud" goes
    // on until the text has changed.
    const auto shows = [](QWidget* chip, const QString& text) {
        QTest::mouseMove(chip, chip->rect().center());
        return QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == text; }, 10000);
    };
    EXPECT_TRUE(shows(card->closeChip(), "Close"));
    EXPECT_TRUE(shows(card->uploadChip(), "Upload to cloud"));
    EXPECT_TRUE(shows(card->revealChip(), "Show in folder"));
    EXPECT_TRUE(shows(card->copyChip(), "Copy screenshot"));
    manager().updateUploadStatus(shot.path, "uploaded", "https://share.example/s/1", "");
    EXPECT_TRUE(shows(card->closeChip(), "Close"));  // away, so the upload chip's tip is asked for anew
    EXPECT_TRUE(shows(card->uploadChip(), "Copy share link"));
    // The pointer leaves the corner where the next cards open.
    QTest::mouseMove(&other, QPoint(5, 5));
    // The tooltip belongs to the whole application, so one left showing could be seen by a later
    // test.
    QToolTip::hideText();
}

TEST_F(PreviewCards, ThreeCardsStackAtTheSameCornerNewestOnTop) {
    std::vector<PreviewCard*> opened;
    for (const char* name : {"a.png", "b.png", "c.png"}) opened.push_back(open(screenshot(name)));
    // The list of open cards runs from the oldest to the newest.
    EXPECT_EQ(PreviewCard::openCards(), opened);
    for (PreviewCard* card : opened) EXPECT_EQ(card->window()->geometry(), opened[0]->window()->geometry());
    // The last surface in the order is the topmost one.
    EXPECT_EQ(SurfaceStack::orderedSurfaces().back(), opened[2]->window());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With an area from 0 to
    // 1039 and a card 175 high, y is 1039 + 1 - 20 - 175 = 845, which leaves exactly 20 pixels
    // below the card.
    EXPECT_EQ(opened[0]->window()->geometry(),
              QRect(visible.left() + 20, visible.bottom() + 1 - 20 - PreviewCard::kHeight, 280, 175));
    EXPECT_FALSE(opened[0]->window()->isExcludedFromCapture());
    EXPECT_EQ(opened[0]->window()->windowLevel(), SurfaceLevel::floating);
    EXPECT_TRUE(opened[0]->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus);

    // Closing the middle one leaves the others where they are; nothing closes by itself.
    clock.advance(3600);
    // An hour has passed on the clock by now, so a card that closed on a timer would already be
    // missing from the list compared below.
    opened[1]->closeChip()->click();
    settle();
    EXPECT_EQ(PreviewCard::openCards(), (std::vector<PreviewCard*>{opened[0], opened[2]}));
    // placement() counts y upwards from the bottom edge, so the 20-pixel margin appears as y = 20.
    // In Qt's downward coordinates the same card in this area has its top at 1040 - 20 - 175 =
    // 845.
    EXPECT_EQ(PreviewCard::placement({0, 0, 1920, 1040}, {280, 175}), (Rect{20, 20, 280, 175}));
}

TEST_F(PreviewCards, CopyingAnswersOnTheChipFor1Point2SecondsAndBeepsOnFailure) {
    SystemBeep::Counter beeps;
    PreviewCard* shot = open(screenshot("shot.png"));
    shot->copyChip()->click();
    EXPECT_FALSE(clipboard.image.isNull());
    // The clipboard gets the picture at its own size, not scaled to the card.
    EXPECT_EQ(clipboard.image.size(), QSize(64, 40));
    EXPECT_EQ(shot->copyChip()->symbol(), "checkmark");
    EXPECT_EQ(shot->copyChip()->toolTip(), "Screenshot copied");
    // The two steps add up to 1.1 s and 1.3 s, either side of the 1.2 s limit.
    clock.advance(1.1);
    EXPECT_EQ(shot->copyChip()->symbol(), "checkmark");
    clock.advance(0.2);
    EXPECT_EQ(shot->copyChip()->symbol(), "doc.on.doc");
    EXPECT_EQ(shot->copyChip()->toolTip(), "Copy screenshot");
    EXPECT_EQ(beeps.count(), 0);

    // A recording whose file was moved away: the failure, a beep, and back after 1.2 s; a second
    // copy within that time shows its own answer and restarts the wait.
    PreviewCard* moved = open(capture("gone.mp4", CaptureKind::recording));
    // The record has no file behind it, which is what makes the copy fail.
    moved->copy();
    EXPECT_EQ(moved->copyChip()->symbol(), "exclamationmark.triangle");
    EXPECT_EQ(moved->copyChip()->toolTip(), "Could not copy recording file");
    EXPECT_EQ(beeps.count(), 1);
    clock.advance(1.0);
    // Counting from the first failure, this copy comes at 1.0 s and moves the restore from 1.2 s
    // to 2.2 s. The symbol is therefore still the warning at 2.0 s, where the first wait alone
    // would have ended it, and is back to normal at 2.3 s.
    moved->copy();
    EXPECT_EQ(beeps.count(), 2);
    clock.advance(1.0);
    EXPECT_EQ(moved->copyChip()->symbol(), "exclamationmark.triangle");
    clock.advance(0.3);
    EXPECT_EQ(moved->copyChip()->symbol(), "doc.on.doc");
    EXPECT_EQ(moved->copyChip()->toolTip(), "Copy recording file");

    // A recording that is there goes on the clipboard as a file.
    Capture recording = capture("take.mp4", CaptureKind::recording);
    // An empty file is enough, because a recording is copied as a path and its content is not read
    // for that. The temporary QFile closes at the end of the statement.
    QFile(QString::fromStdString(recording.path)).open(QIODevice::WriteOnly);
    PreviewCard* take = open(recording);
    take->copy();
    EXPECT_EQ(clipboard.files, std::vector<std::filesystem::path>{recording.path});
    EXPECT_EQ(take->copyChip()->toolTip(), "Recording file copied");

    // Closing while the answer shows cancels its restore.
    const std::size_t pending = clock.pendingTimers();
    take->closeCard();
    // Exactly one timer fewer: the restore is withdrawn with the card, so it cannot fire for a
    // card that has closed, and other cards' timers are left alone.
    EXPECT_EQ(clock.pendingTimers(), pending - 1);
}

TEST_F(PreviewCards, TheUploadChipAndOverlayFollowTheManager) {
    const Capture shot = screenshot("shot.png");
    manager().addRecent(shot);
    PreviewCard* card = open(shot, true);
    EXPECT_EQ(card->uploadChip()->symbol(), "icloud.and.arrow.up");
    EXPECT_EQ(card->overlayState(), UploadOverlay::hidden);

    // The last two arguments are the share link and the error text, both empty while the upload
    // runs.
    manager().updateUploadStatus(shot.path, "uploading", "", "");
    EXPECT_EQ(card->uploadChip()->symbol(), "arrow.triangle.2.circlepath.icloud");
    EXPECT_EQ(card->uploadChip()->toolTip(), "Uploading…");
    // The overlay without its checkmark is the uploading state; the checkmark belongs to the step
    // that follows.
    EXPECT_TRUE(card->overlayShown());
    EXPECT_FALSE(card->checkmarkShown());

    manager().updateUploadStatus(shot.path, "uploaded", "https://share.example/s/1", "");
    EXPECT_EQ(card->uploadChip()->symbol(), "checkmark.icloud");
    EXPECT_EQ(card->uploadChip()->toolTip(), "Copy share link");
    EXPECT_TRUE(card->checkmarkShown());
    EXPECT_TRUE(card->animations().runningNames().isEmpty()) << "reduced motion: the checkmark shows at once";
    // 1.19 s and then 1.21 s, so the overlay has to go at 1.2 s.
    clock.advance(1.19);
    EXPECT_TRUE(card->checkmarkShown());
    clock.advance(0.02);
    EXPECT_FALSE(card->overlayShown());

    // A second "uploaded" hides the overlay at once, and a capture gone from the recents keeps the chip.
    manager().updateUploadStatus(shot.path, "uploading", "", "");
    // The detour through "uploading" matters: the checkmark is shown for the step from uploading
    // to uploaded, not for the status alone.
    manager().updateUploadStatus(shot.path, "uploaded", "https://share.example/s/1", "");
    EXPECT_TRUE(card->checkmarkShown());
    // This repeats the news with the status unchanged, so the card meets "uploaded" a second time
    // with the checkmark still up.
    manager().notifyStateChanged();
    EXPECT_FALSE(card->overlayShown());
    // The pending hide is dropped together with the overlay, so nothing is left to fire later.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // The file has to go first, since the manager drops only captures whose file is missing.
    std::filesystem::remove(shot.path);
    manager().removeMissingRecentCaptures();
    // The card now looks for its capture and finds no entry. It keeps the last status it saw,
    // unlike the recording-complete card, which returns to the status it was opened with.
    manager().notifyStateChanged();
    EXPECT_EQ(card->uploadChip()->symbol(), "checkmark.icloud");
    EXPECT_EQ(card->lastUploadStatus(), "uploaded");
}

TEST_F(PreviewCards, TheCheckmarkSpringsOnlyAfterUploadingAndNotForAnUploadedCapture) {
    // Motion is allowed here so that an animation could run; with it reduced, a card that wrongly
    // sprang its checkmark would go unnoticed.
    ReduceMotionProvider::Override moving(false);
    const Capture done = screenshot("done.png", "uploaded");
    manager().addRecent(done);
    // Opening with "uploaded" in the record is a starting state and not a change, so no overlay
    // appears.
    PreviewCard* already = open(done, true);
    EXPECT_EQ(already->uploadChip()->symbol(), "checkmark.icloud");
    EXPECT_FALSE(already->overlayShown());

    const Capture shot = screenshot("shot.png");
    manager().addRecent(shot);
    PreviewCard* card = open(shot, true);
    manager().updateUploadStatus(shot.path, "uploading", "", "");
    // With no link there is nothing to copy, so the chip reads "Uploaded" instead of offering the
    // share link.
    manager().updateUploadStatus(shot.path, "uploaded", "", "");
    EXPECT_EQ(card->uploadChip()->toolTip(), "Uploaded");
    EXPECT_TRUE(card->animations().isRunning("pop"));
    EXPECT_TRUE(card->animations().isRunning("fade"));

    // Uploading, then failed: the spinner goes, the chip says to retry.
    manager().updateUploadStatus(shot.path, "uploading", "", "");
    manager().updateUploadStatus(shot.path, "failed", "", "offline");
    EXPECT_FALSE(card->overlayShown());
    EXPECT_EQ(card->uploadChip()->symbol(), "exclamationmark.icloud");
    EXPECT_EQ(card->uploadChip()->toolTip(), "Retry upload");
}

TEST_F(PreviewCards, TheMenuPostsRequestsUnderTheirNamesOrCopiesTheLink) {
    actions.possible = {PostCaptureAction::upload, PostCaptureAction::changeVisibility};
    // The names are written out rather than taken from a constant, so a changed name fails here
    // instead of changing on both sides. The order of the two calls fixes the indexes: posted(0)
    // holds uploads and posted(1) visibility.
    watch("BrimlarkPinCardRequestsUpload");
    watch("BrimlarkPinCardRequestsVisibility");
    const Capture shot = screenshot("shot.png");
    manager().addRecent(shot);
    PreviewCard* card = open(shot, true);

    card->performCloudUpload();
    ASSERT_EQ(posted(0).size(), 1u);
    // The capture travels as a QVariant in the user info. If the key were absent or held another
    // type, value() would give a default Capture, and the path comparison would catch it.
    const Capture carried = posted(0)[0].value("capture").value<Capture>();
    EXPECT_EQ(carried.path, shot.path);
    EXPECT_EQ(carried.uploadStatus, "idle") << "the card's own copy";
    // Before the upload the request still goes: its receiver tells the user to upload first.
    card->changeVisibility("private");
    ASSERT_EQ(posted(1).size(), 1u);
    EXPECT_EQ(posted(1)[0].value("capture").value<Capture>().uploadStatus, "idle");

    manager().updateUploadStatus(shot.path, "uploaded", "https://share.example/s/1", "");
    // Leaves the entry uploaded but with no visibility set, the case the checked menu item depends
    // on below.
    manager().updateVisibility(shot.path, "", "");
    const auto menu = card->buildUploadMenu();
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    // The empty title is the separator. It counts as an action, so "Visibility" is at index 2 and
    // the first disabled service at index 5.
    EXPECT_EQ(titles, (QStringList{"Upload to cloud", "Copy share link", "Visibility", "", "Send to",
                                   "Slack  (Coming soon)", "Jira  (Coming soon)", "Linear  (Coming soon)"}));
    const QList<QAction*> visibility = menu->actions()[2]->menu()->actions();
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_TRUE(visibility[0]->isChecked()) << "no visibility yet counts as anyone with the link";
    EXPECT_FALSE(menu->actions()[5]->isEnabled());

    // Uploaded with a link: "Upload to cloud" copies it and asks for nothing.
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboard.text, "https://share.example/s/1");
    EXPECT_EQ(posted(0).size(), 1u);
    visibility[1]->trigger();
    ASSERT_EQ(posted(1).size(), 2u);
    EXPECT_EQ(posted(1)[1].value("visibility").toString(), "private");
    // Once uploaded, the request carries the manager's entry: the card was opened with an "idle"
    // copy, which has no link for the receiver to work on.
    const Capture entry = posted(1)[1].value("capture").value<Capture>();
    EXPECT_EQ(entry.uploadStatus, "uploaded") << "the manager's entry, with its link";
    EXPECT_EQ(entry.shareUrl, "https://share.example/s/1");

    // What this build cannot do posts nothing.
    actions.possible.clear();
    clipboard.text.clear();
    // The failed status takes the link away, so the upload request does not turn into copying it;
    // what stops the request is the empty set of possible actions.
    manager().updateUploadStatus(shot.path, "failed", "", "x");
    card->performCloudUpload();
    card->changeVisibility("unlisted");
    // The counts are still those reached above, one upload and two visibility requests.
    EXPECT_EQ(posted(0).size(), 1u);
    EXPECT_EQ(posted(1).size(), 2u);
}

TEST_F(PreviewCards, AClickOnTheMediaOpensItADragMovesTheCard) {
    actions.possible = {PostCaptureAction::openInEditor, PostCaptureAction::reveal};
    const Capture shot = screenshot("shot.png");
    PreviewCard* card = open(shot);
    // This point is close to the middle of the 280 by 175 card, clear of the chips in its corners,
    // so the child found there is the media.
    QWidget* media = card->window()->childAt(140, 90);
    ASSERT_NE(media, nullptr);
    const QPoint start = card->window()->pos();
    QTest::mousePress(media, Qt::LeftButton, {}, QPoint(100, 80));
    // Two pixels each way still count as a click, so a slightly unsteady hand opens the capture
    // and leaves the card in place.
    QTest::mouseMove(media, QPoint(102, 82));
    QTest::mouseRelease(media, Qt::LeftButton, {}, QPoint(102, 82));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"editor " + shot.path});
    EXPECT_EQ(card->window()->pos(), start);

    QTest::mousePress(media, Qt::LeftButton, {}, QPoint(100, 80));
    // Built by hand so that the event states the held left button and the global position
    // outright.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 100), media->mapToGlobal(QPointF(140, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(media, &move);
    QTest::mouseRelease(media, Qt::LeftButton, {}, QPoint(140, 100));
    EXPECT_EQ(actions.calls.size(), 1u) << "a drag opens nothing";
    // The card moves by the full distance of the pointer: 140 - 100 = 40 across and 100 - 80 = 20
    // down, with nothing taken off for the threshold that separates a drag from a click.
    EXPECT_EQ(card->window()->pos(), start + QPoint(40, 20));

    card->revealChip()->click();
    EXPECT_EQ(actions.calls.back(), "reveal " + shot.path);

    // A recording's media would open it for review, which this build cannot: nothing happens.
    PreviewCard* take = open(capture("take.mp4", CaptureKind::recording));
    // A recording gets a looping video where a screenshot has its picture.
    ASSERT_NE(take->loop(), nullptr);
    take->clickMedia();
    // The two calls are the editor and the reveal from above; the click on the recording has added
    // none.
    EXPECT_EQ(actions.calls.size(), 2u);
    // Cleared before the next card opens. Both ways in are then tried, the disabled chip and the
    // media.
    actions.possible.clear();
    PreviewCard* another = open(screenshot("another.png"));
    EXPECT_FALSE(another->revealChip()->isEnabled());
    another->revealChip()->click();
    another->clickMedia();
    EXPECT_EQ(actions.calls.size(), 2u);
}

TEST_F(PreviewCards, AFileThatIsNoPictureShowsItsNameAsPlainText) {
    // The markup in the name is deliberate: a QLabel left to detect the format would render it in
    // italics and lose the tags.
    const Capture missing = capture("<i>missing</i>.png", CaptureKind::screenshot);
    PreviewCard* card = open(missing);
    EXPECT_TRUE(card->picture().isNull());
    EXPECT_FALSE(card->fileNameLabel()->isHidden());
    EXPECT_EQ(card->fileNameLabel()->text(), "<i>missing</i>.png");
    EXPECT_EQ(card->fileNameLabel()->textFormat(), Qt::PlainText);

    // Empty, and a header that claims 40,000 × 40,000 pixels: refused, never held whole.
    QFile(QString::fromStdString((home / "empty.png").string())).open(QIODevice::WriteOnly);
    // The file exists but has no bytes, a different failure from the absent one above, with the
    // same result: the name in place of the picture.
    EXPECT_FALSE(open(capture("empty.png", CaptureKind::screenshot))->fileNameLabel()->isHidden());
    static const unsigned char huge[] = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x9c, 0x40, 0, 0,
        0x9c, 0x40, 8, 2, 0, 0, 0, 0xde, 0x6e, 0x99, 0x52, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    QFile big(QString::fromStdString((home / "huge.png").string()));
    // Asserted, because a file that could not be written would only repeat the case of the missing
    // one.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(reinterpret_cast<const char*>(huge), sizeof huge);
    // Closed before the card opens, so that all the bytes are on disk when it reads them.
    big.close();
    PreviewCard* hugeCard = open(capture("huge.png", CaptureKind::screenshot));
    // Either outcome will do: no picture at all, or one reduced to at most twice the card's width,
    // 560 pixels for a card of 280.
    EXPECT_TRUE(hugeCard->picture().isNull() || hugeCard->picture().width() <= 2 * PreviewCard::kWidth);
}

// The card as drawn offscreen: the picture fills it, the chips are drawn only while hovered.
TEST_F(PreviewCards, PicturesWithAndWithoutChips) {
    PreviewCard* card = open(screenshot("shot.png"));
    const QImage plain = card->window()->grab().toImage();
    // With motion reduced the chips are fully opaque at once, so the next grab needs no wait.
    card->setChipsVisible(true);
    const QImage hovered = card->window()->grab().toImage();
    ASSERT_EQ(plain.size(), QSize(PreviewCard::kWidth, PreviewCard::kHeight));
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 0) << "a rounded corner";
    const QColor middle = plain.pixelColor(140, 88);
    // The bounds are loose on purpose: the test asks for clearly red, not for an exact colour
    // after scaling.
    EXPECT_GT(middle.red(), 180) << "the screenshot covers the card";
    EXPECT_LT(middle.green(), 80);
    // One point inside each corner chip, 22 pixels from both edges: 280 - 22 = 258 and 175 - 22 =
    // 153.
    for (const QPoint chip : {QPoint(22, 22), QPoint(258, 22), QPoint(22, 153), QPoint(258, 153)})
        EXPECT_NE(plain.pixel(chip), hovered.pixel(chip)) << chip.x() << "," << chip.y();
    // Hovering leaves the middle alone, so the chips come without a tint over the whole picture.
    EXPECT_EQ(plain.pixel(140, 88), hovered.pixel(140, 88));
}

// A black screenshot over a black desktop: with no window shadow drawn, the card's own edge is
// all that tells it from what is behind it.
TEST_F(PreviewCards, ADarkPictureOnADarkDesktopStillShowsTheCardsEdge) {
    const Capture dark = capture("dark.png", CaptureKind::screenshot);
    picture("dark.png", Qt::black);
    PreviewCard* card = open(dark);
    // The format has no alpha, so whatever is translucent in the grab is blended with the black
    // beneath, as it would be on a desktop.
    QImage onDesktop(PreviewCard::kWidth, PreviewCard::kHeight, QImage::Format_RGB32);
    onDesktop.fill(Qt::black);
    // The temporary painter ends with this statement, so the image can be read afterwards.
    QPainter(&onDesktop).drawImage(0, 0, card->window()->grab().toImage());
    // Walks `count` pixels from a starting point and returns the greatest lightness, from 0 to 1.
    // For the right edge it starts at x = 279 and steps by -1, reading 279, 278, 277 and 276, so
    // the line may lie anywhere within those four.
    const auto lightest = [&](QPoint from, QPoint step, int count) {
        double most = 0;
        for (int i = 0; i < count; ++i) most = std::max(most, double(onDesktop.pixelColor(from + i * step).lightnessF()));
        return most;
    };
    const int w = PreviewCard::kWidth, h = PreviewCard::kHeight;
    // Across each edge at its middle, the first few pixels in: something pale enough to see.
    EXPECT_GT(lightest({0, h / 2}, {1, 0}, 4), 0.15) << "left";
    EXPECT_GT(lightest({w - 1, h / 2}, {-1, 0}, 4), 0.15) << "right";
    EXPECT_GT(lightest({w / 2, 0}, {0, 1}, 4), 0.15) << "top";
    EXPECT_GT(lightest({w / 2, h - 1}, {0, -1}, 4), 0.15) << "bottom";
    // Without this check a card that was pale all over would pass the four above.
    EXPECT_LT(onDesktop.pixelColor(w / 2, h / 2).lightnessF(), 0.05) << "the picture itself stays dark";
}

} // namespace
