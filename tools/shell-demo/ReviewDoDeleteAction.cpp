// shell-demo review's delete action: the Actions tab's "Delete recording" row, pressed.
#include "ReviewDoActions.h"

#include "app/controls/ReviewActionRow.h"
#include "app/review/ReviewWindowController.h"

#include <iostream>

namespace brimlark::demo {
namespace {

// Ends once a question was asked; the window is closed by the application when the file went.
const ReviewDoRegistrar deleteRecording("delete", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    QWidget* pane = context.window()->actionsPane();
    for (ReviewActionRow* row : pane ? pane->findChildren<ReviewActionRow*>() : QList<ReviewActionRow*>()) {
        if (row->accessibleName() != QStringLiteral("Delete recording")) continue;
        row->activate();
        std::cout << "review window " << (context.window() ? "still open" : "closed") << std::endl;
        return context.demo.prompts.shown > alerts;
    }
    std::cerr << "shell-demo: the review window has no Delete recording row\n";
    return false;
});

} // namespace
} // namespace brimlark::demo
