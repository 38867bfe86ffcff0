// A screenshot's card on a real X server, pointed at as a user does it with XTest: the pointer comes
// from elsewhere onto a chip and rests there, or moves from chip to chip, and each chip's tooltip
// window shows. The card never becomes the active window: another window of the application is
// active, another application's, or none at all. The chips fade in as on a desktop that does not
// ask for reduced motion.
#include "CardsTestSupport.h"

#include "app/controls/GlassButton.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/NamedAnimations.h"
#include "support/FakeInput.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <algorithm>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The text of every tooltip window as it is shown, and where: a stray focus change of the test's own
// windows (another window hidden, the focus moved) hides a shown tip at once, which a poll could miss.
struct ShownTips final : QObject {
    std::vector<std::pair<QString, QRect>> shown;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->inherits("QTipLabel"))
            shown.emplace_back(QToolTip::text(), static_cast<QWidget*>(object)->geometry());
        return false;
    }
};

// The tooltip window the application shows now, if any.
QWidget* shownTip() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    return nullptr;
}

enum class Active { ourWindow, otherApplication, nothing };

class CardToolTips : public CardsTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        input = std::make_unique<FakeInput>();
        qApp->installEventFilter(&tips);
        other.setWindowTitle("Another window");
        other.setGeometry(400, 200, 400, 300);
    }
    void TearDown() override {
        QToolTip::hideText();
        CardsTest::TearDown();
    }

    // The card of a screenshot just taken, as the application opens it.
    PreviewCard* openCard() {
        const Capture shot = capture("Screenshot.png", CaptureKind::screenshot);
        QImage image(1280, 800, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        EXPECT_TRUE(image.save(QString::fromStdString(shot.path)));
        manager().addRecent(shot);
        PreviewCard* card = PreviewCard::open(shot, &manager(), services());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card->window()));
        EXPECT_TRUE(QTest::qWaitFor([card] { return card->pictureSettled(); }, 20000));
        return card;
    }

    void activate(Active active) {
        switch (active) {
        case Active::ourWindow:
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            break;
        case Active::otherApplication:
            input->focusOwnWindow();
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }));
            break;
        case Active::nothing:
            input->focusNothing();
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }));
            break;
        }
    }

    // Away from the card (and from its tooltip), until the chips have faded and no tip is left.
    void pointAway(PreviewCard* card) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        input->moveTo(screen.center().x() + 300, screen.top() + 40);
        ASSERT_TRUE(QTest::qWaitFor([card] {
            return !card->chipsVisible() && !card->animations().isRunning("brimlark.preview-card.chips") && !shownTip();
        }, 10000));
    }

    // Rests the pointer on the chip's middle; true once its tooltip window shows `text`.
    bool tipShows(GlassButton* chip, const QString& text) {
        const QPoint middle = chip->mapToGlobal(chip->rect().center());
        tips.shown.clear();
        input->moveTo(middle.x(), middle.y());
        // Shown now (a tip already up is reused for the next chip's text), or shown since the move.
        const bool shown = QTest::qWaitFor([&] {
            QWidget* tip = shownTip();
            if (tip && QToolTip::text() == text && !tip->geometry().contains(middle)) return true;
            return std::any_of(tips.shown.begin(), tips.shown.end(), [&](const auto& seen) {
                return seen.first == text && !seen.second.contains(middle);
            });
        }, 10000);
        if (!shown)
            ADD_FAILURE() << "no tooltip \"" << text.toStdString() << "\" over the chip; shown: "
                          << (shownTip() ? QToolTip::text().toStdString() : std::string("none"));
        return shown;
    }

    std::unique_ptr<FakeInput> input;
    ShownTips tips;
    QWidget other;
    // As on a desktop that does not ask for reduced motion: the chips fade in and out.
    ReduceMotionProvider::Override moving{false};
};

TEST_F(CardToolTips, EachChipShowsItsTipWhateverWindowIsActive) {
    for (const Active active : {Active::nothing, Active::otherApplication, Active::ourWindow}) {
        SCOPED_TRACE(static_cast<int>(active));
        PreviewCard* card = openCard();
        activate(active);
        ASSERT_FALSE(card->window()->isActiveWindow());
        const std::pair<GlassButton*, QString> chips[] = {{card->closeChip(), "Close"},
                                                          {card->uploadChip(), "Upload to cloud"},
                                                          {card->revealChip(), "Show in folder"},
                                                          {card->copyChip(), "Copy screenshot"}};
        // From elsewhere straight onto a chip, as a pointer arrives.
        for (const auto& [chip, text] : chips) {
            pointAway(card);
            EXPECT_TRUE(tipShows(chip, text));
        }
        // From chip to chip across the card.
        for (const auto& [chip, text] : chips) EXPECT_TRUE(tipShows(chip, text));
        pointAway(card);
        PreviewCard::closeAll();
        settle();
        other.hide();
    }
}

// Uploaded through the chip's menu: afterwards the upload chip offers the link.
TEST_F(CardToolTips, AfterAnUploadThroughTheMenuTheUploadChipOffersTheLink) {
    actions.possible = {PostCaptureAction::upload, PostCaptureAction::changeVisibility};
    PreviewCard* card = openCard();
    activate(Active::ourWindow);
    QObject context;
    notifications.addObserver(kPinCardRequestsUpload, &context, [this](const Notification& request) {
        const Capture shot = request.userInfo.value("capture").value<Capture>();
        manager().updateUploadStatus(shot.path, "uploaded", "https://share.example/s/1", "");
    });
    pointAway(card);
    const QPoint chip = card->uploadChip()->mapToGlobal(card->uploadChip()->rect().center());
    input->moveTo(chip.x(), chip.y());
    ASSERT_TRUE(QTest::qWaitFor([card] { return card->chipsVisible(); }));
    input->click(1);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QAction* upload = menu->actions().value(0);
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->text(), "Upload to cloud");
    const QRect item = menu->actionGeometry(upload);
    const QPoint on = menu->mapToGlobal(item.center());
    input->moveTo(on.x(), on.y());
    input->click(1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
    ASSERT_TRUE(QTest::qWaitFor([card] { return card->uploadChip()->toolTip() == "Copy share link"; }));

    pointAway(card);
    EXPECT_TRUE(tipShows(card->uploadChip(), "Copy share link"));
    EXPECT_TRUE(tipShows(card->closeChip(), "Close"));
    EXPECT_TRUE(tipShows(card->uploadChip(), "Copy share link"));
}

} // namespace
