// The real alert dialog: its style and plain text, closed by the test once it shows.

#include "ControlsTestSupport.h"
#include "DarkLookCheck.h"
#include "app/controls/Prompts.h"
#include "app/controls/SheetBackdrop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace brimlark;

TEST(AlertDialog, ShowsItsStyleAndOutsideTextAsPlainText) {
    const struct {
        AlertStyle style;
        QMessageBox::Icon icon;
    } cases[] = {{AlertStyle::informational, QMessageBox::Information},
                 {AlertStyle::warning, QMessageBox::Warning},
                 {AlertStyle::critical, QMessageBox::Critical}};
    for (const auto& c : cases) {
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        std::vector<Qt::TextFormat> formats;
        bool textSelectable = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shownIcon = box->icon();
            for (auto* label : box->findChildren<QLabel*>())
                if (label->text().contains("<b>")) formats.push_back(label->textFormat());
            // An address in the text (a page no browser opened) is copied by hand.
            if (auto* text = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
                textSelectable = text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
            box->buttons().front()->click();
        });
        const int answer = QtPrompts(nullptr).runAlert({.style = c.style,
                                                              .message = "Sign In Failed <b>now</b>",
                                                              .informativeText = "<b>Server</b> says no",
                                                              .buttons = {"OK"}});
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(shownIcon, c.icon);
        EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
        EXPECT_TRUE(textSelectable);
    }
}

// A text field sits between the texts and the buttons and its text comes back with the button; the
// alert over a window blocks that window only unless it asks for the whole application.
TEST(AlertDialog, ATextFieldAnswersWhatWasTypedAndModalityFollowsTheRequest) {
    QWidget window;
    window.show();
    struct Case {
        bool applicationModal;
        Qt::WindowModality shown;
    };
    for (const Case c : {Case{false, Qt::WindowModal}, Case{true, Qt::ApplicationModal}}) {
        Qt::WindowModality modality = Qt::NonModal;
        QString placeholder;
        bool fieldAboveButtons = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            modality = box->windowModality();
            auto* field = box->findChild<QLineEdit*>();
            auto* buttons = box->findChild<QDialogButtonBox*>();
            if (!field || !buttons) return box->reject();
            placeholder = field->placeholderText();
            fieldAboveButtons = field->geometry().bottom() <= buttons->geometry().top();
            field->setText("  Summarize the open questions ");
            box->buttons().front()->click();
        });
        AlertRequest request{.message = "Ask anything about this recording",
                             .buttons = {"Generate", "Cancel"},
                             .textField = AlertTextField{"e.g. Summarize the open questions", {}},
                             .applicationModal = c.applicationModal};
        const AlertAnswer answer = QtPrompts(&window).answerAlert(request);
        EXPECT_EQ(answer.button, 0);
        EXPECT_EQ(answer.text, "  Summarize the open questions ");
        EXPECT_EQ(modality, c.shown);
        EXPECT_EQ(placeholder, "e.g. Summarize the open questions");
        EXPECT_TRUE(fieldAboveButtons);
    }
}

// The message is the alert's title: the window's title and a bold line above the informative text.
TEST(AlertDialog, TheMessageIsTheTitle) {
    QString windowTitle;
    bool boldTitle = false, plainText = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        windowTitle = box->windowTitle();
        for (auto* label : box->findChildren<QLabel*>()) {
            if (label->text() == "Connect your AI tools") boldTitle = label->font().bold();
            if (label->text() == "Add it in the dashboard.") plainText = !label->font().bold();
        }
        box->buttons().front()->click();
    });
    QtPrompts(nullptr).runAlert(
        {.message = "Connect your AI tools", .informativeText = "Add it in the dashboard.", .buttons = {"Done"}});
    EXPECT_EQ(windowTitle, "Connect your AI tools");
    EXPECT_TRUE(boldTitle);
    EXPECT_TRUE(plainText);
}

// Every alert is dark, on its own or over a window, with its default button in the accent, whatever
// look the application has.
TEST(AlertDialog, IsDarkWithTheDefaultButtonInTheAccent) {
    QWidget window;
    window.show();
    for (QWidget* over : {static_cast<QWidget*>(nullptr), &window}) {
        std::string light = "not shown";
        double lightness = 1;
        QColor defaultCentre;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            light = test::lightInDarkSurface(box);
            lightness = test::medianLightness(box);
            if (auto* button = box->defaultButton()) {
                const QImage drawn = button->grab().toImage();
                defaultCentre = drawn.pixelColor(drawn.width() / 2, 0);  // on its edge
            }
            box->buttons().front()->click();
        });
        QtPrompts(over).runAlert({.style = AlertStyle::warning,
                                  .message = "Delete this recording?",
                                  .informativeText = "It goes to the trash.",
                                  .buttons = {"Delete", "Cancel"}});
        EXPECT_EQ(light, "") << (over ? "over a window" : "alone");
        EXPECT_LT(lightness, 0.5);
        const QColor accent = brimlarkAccent(Appearance::dark);
        EXPECT_LT(std::abs(defaultCentre.red() - accent.red()) + std::abs(defaultCentre.green() - accent.green()) +
                      std::abs(defaultCentre.blue() - accent.blue()),
                  40)
            << defaultCentre.name().toStdString();
    }
}

// An alert stands out from the dark window behind it as a sheet does: that window is dimmed, a
// shadow lies under the alert and the alert has a pale edge. The window behind is the alert's own,
// or, for an alert without one, the window in front; the backdrop goes with the alert.
TEST(AlertDialog, StandsOutFromTheDarkWindowBehindItLikeASheet) {
    QWidget window;
    window.resize(900, 600);
    window.setAutoFillBackground(true);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 44));
    window.setPalette(dark);
    window.show();
    const QColor plain = window.grab().toImage().pixelColor(4, 4);
    for (QWidget* over : {&window, static_cast<QWidget*>(nullptr)}) {
        SCOPED_TRACE(over ? "over its window" : "without a parent, over the window in front");
        QApplication::setActiveWindow(&window);
        ASSERT_EQ(QApplication::activeWindow(), &window);
        QPointer<SheetBackdrop> backdrop;
        bool shown = false;
        QColor corner, edge, inside;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            backdrop = SheetBackdrop::of(box);
            if (backdrop) {
                shown = backdrop->isVisible() && backdrop->parentWidget() == &window;
                corner = window.grab().toImage().pixelColor(4, 4);
            }
            const QImage drawn = box->grab().toImage();
            edge = drawn.pixelColor(0, drawn.height() / 2);
            inside = drawn.pixelColor(6, drawn.height() / 2);
            box->buttons().front()->click();
        });
        QtPrompts(over).runAlert({.style = AlertStyle::warning,
                                  .message = "Screen Recording Needed",
                                  .informativeText = "Log in to an X11 session.",
                                  .buttons = {"OK"}});
        EXPECT_TRUE(shown);
        EXPECT_LT(corner.lightnessF(), plain.lightnessF() * 0.75) << "dimmed";
        EXPECT_GT(edge.lightnessF(), inside.lightnessF() + 0.05) << "the edge";
        test::drainEvents();
        EXPECT_TRUE(backdrop.isNull()) << "gone with the alert";
    }
}

// The About box: the application's icon instead of the style's symbol, and a short text on one line.
TEST(AlertDialog, ShowsItsOwnIconAndKeepsAShortTextOnOneLine) {
    QPixmap mark(64, 64);
    mark.fill(QColor(255, 122, 51));
    QImage shownIcon;
    int textWidth = 0, room = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shownIcon = box->iconPixmap().toImage();
        if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            textWidth = informative->fontMetrics().horizontalAdvance(informative->text());
            room = informative->contentsRect().width();
        }
        box->buttons().front()->click();
    });
    QtPrompts(nullptr).runAlert(
        {.message = "Brimlark", .informativeText = "Version 0.1.0 (707)", .buttons = {"OK"}, .icon = QIcon(mark)});
    ASSERT_FALSE(shownIcon.isNull());
    EXPECT_EQ(shownIcon.pixelColor(shownIcon.width() / 2, shownIcon.height() / 2), QColor(255, 122, 51));
    ASSERT_GT(textWidth, 0);
    EXPECT_GE(room, textWidth) << "one line";
}
