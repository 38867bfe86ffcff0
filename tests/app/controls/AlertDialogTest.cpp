// The real alert dialog: its style and plain text, closed by the test once it shows.

#include "app/controls/Prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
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
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shownIcon = box->icon();
            for (auto* label : box->findChildren<QLabel*>())
                if (label->text().contains("<b>")) formats.push_back(label->textFormat());
            box->buttons().front()->click();
        });
        const int answer = QtPrompts(nullptr).runAlert({.style = c.style,
                                                              .message = "Sign In Failed <b>now</b>",
                                                              .informativeText = "<b>Server</b> says no",
                                                              .buttons = {"OK"}});
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(shownIcon, c.icon);
        EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
    }
}
