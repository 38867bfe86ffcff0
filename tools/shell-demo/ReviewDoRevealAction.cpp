// shell-demo review's show-in-folder action: the recording shown in its folder as the review
// window's "Show in folder" does; where no file browser shows it, the alert gives its path.
#include "ReviewDoActions.h"

#include "PostCaptureDemo.h"

#include <iostream>

namespace brimlark::demo {
namespace {

// Ends once the folder was asked for; answers whether an alert said where the file is instead.
const ReviewDoRegistrar reveal("show-in-folder", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    context.demo.workflow().revealOrSayWhere(context.path);
    const bool said = context.demo.prompts.shown > alerts;
    std::cout << (said ? "no file browser showed it: the alert says where it is" : "shown in its folder") << std::endl;
    return true;
});

} // namespace
} // namespace brimlark::demo
