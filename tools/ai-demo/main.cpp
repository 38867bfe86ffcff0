// ai-demo: the AI actions from the command line.
//
//   catalogue                                   the nineteen actions in button order, with their
//                                               output formats and instructions
//   prompt ID TRANSCRIPT TITLE [--custom TEXT]  the prompt the editor's sidebar copies for action ID,
//                                               from a transcript file, for a capture called TITLE
//   issues REPLY.json [--detail LABEL=VALUE]... each issue of an AI bug-report reply (the reply, or
//                                               its "data" object) as its title and Markdown; the
//                                               details replace the reported environment
//   popover --kind screenshot|recording --type TEXT [--png OUT.png]
//                                               the AI prompt popover with TEXT typed into it, pictured,
//                                               then Return; prints the draft (run it under
//                                               scripts/test-env.sh or with QT_QPA_PLATFORM=offscreen)

#include "app/controls/DarkSurfaceLook.h"
#include "app/sharing/AIActionTemplates.h"
#include "app/sharing/BugReportIssue.h"
#include "app/sharing/MediaAIPrompt.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

// ToolHelpTest learns the commands from this text by taking the lowercase word after each
// "ai-demo", so each form has to begin with the tool's name and then its command.
std::string usageText() {
    return "usage: ai-demo catalogue\n"
               "       ai-demo prompt ID TRANSCRIPT TITLE [--custom TEXT]\n"
               "       ai-demo issues REPLY.json [--detail LABEL=VALUE]...\n"
               "       ai-demo popover --kind screenshot|recording --type TEXT [--png OUT.png]\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

// Takes the actions in the order all() holds them and numbers them from 1; a label longer than its
// 22 columns is printed whole and pushes the rest of its line to the right.
int catalogue() {
    int number = 0;
    for (const AIActionTemplate& action : AIActionTemplates::all()) {
        std::printf("%2d  %-22s %-22s [%s]\n", ++number, action.id.c_str(), action.label.c_str(),
                    action.shortLabel.c_str());
        std::printf("    %s\n    Output: %s\n", action.description.c_str(), action.outputFormat.c_str());
        for (const auto& instruction : action.instructions) std::printf("    - %s\n", instruction.c_str());
    }
    return 0;
}

// runTool has dropped the program's name, so argv[0] is the word "prompt" and the ID, transcript
// and title stand at 1 to 3. Options are looked for from 4 on, after the operands.
int prompt(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string custom;
    for (int i = 4; i < argc; ++i) {
        // A closing --custom with no text after it fails the second test and ends in the usage; of
        // several, the last one counts.
        if (std::strcmp(argv[i], "--custom") == 0 && i + 1 < argc) {
            custom = argv[++i];
        } else {
            return usage();
        }
    }
    const AIActionTemplate* action = AIActionTemplates::find(argv[1]);
    if (!action) {
        std::fprintf(stderr, "ai-demo: no action \"%s\" (see: ai-demo catalogue)\n", argv[1]);
        return 2;
    }
    const auto segments = parseTranscript(argv[2]);
    // Only a warning: the prompt is still built and the status stays 0. It goes to the error
    // output, so the standard output holds nothing but the prompt.
    if (segments.empty()) std::fprintf(stderr, "ai-demo: %s holds no transcript lines\n", argv[2]);
    std::printf("%s\n", buildAIActionPrompt(*action, argv[3], segments, custom).c_str());
    return 0;
}

int issues(int argc, char** argv) {
    if (argc < 2) return usage();
    std::vector<std::pair<std::string, std::string>> details;
    for (int i = 2; i < argc; ++i) {
        // pair stays null both for a word that is not --detail and for a --detail with nothing
        // after it, so the one check of equals below refuses these and a pair without "=".
        const char* pair = i + 1 < argc && std::strcmp(argv[i], "--detail") == 0 ? argv[++i] : nullptr;
        const char* equals = pair ? std::strchr(pair, '=') : nullptr;
        if (!equals) return usage();
        // Split at the first "=": "Build=a=b" gives the label "Build" and the value "a=b".
        details.emplace_back(std::string(pair, equals), std::string(equals + 1));
    }
    json::Json reply;
    try {
        // Reading and parsing share the try, so an Error from either is reported with the file's
        // name and status 1.
        reply = json::parseDocument(readFile(argv[1]));
    } catch (const Error& e) {
        std::fprintf(stderr, "ai-demo: %s: %s\n", argv[1], e.message().c_str());
        return 1;
    }
    // The service's whole reply carries the issues in its "data" object.
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    // is_object() comes first so that data is only followed when it points into an object. A reply
    // without a "data" object is passed on whole; either way the pointer leads into reply, which
    // has to outlive its use.
    const json::Json* object = reply.is_object() && data != reply.end() && data->is_object() ? &*data : &reply;
    const auto list = BugReportIssue::list(object);
    if (list.empty()) std::puts("No issues.");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) std::puts("");
        std::printf("## %s (%s)\n\n%s\n", list[i].title.empty() ? "Untitled issue" : list[i].title.c_str(),
                    list[i].severity.c_str(), list[i].markdown(details).c_str());
    }
    return 0;
}

// Drives the real popover by simulated input: show it, type, picture it if asked, press Return,
// then print what the callback received. Without --type the field gets no text before Return.
int popover(int argc, char** argv) {
    std::optional<CaptureKind> kind;
    QString typed;
    QString png;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--kind") == 0 && hasValue) {
            const std::string value = argv[++i];
            if (value == "screenshot") kind = CaptureKind::screenshot;
            if (value == "recording") kind = CaptureKind::recording;
            if (!kind) return usage();
        } else if (std::strcmp(argv[i], "--type") == 0 && hasValue) {
            typed = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--png") == 0 && hasValue) {
            png = QString::fromLocal8Bit(argv[++i]);
        } else {
            return usage();
        }
    }
    if (!kind) return usage();

    // QApplication keeps references to its argument count and array, so both are locals that
    // outlive app. They hold the program's name alone, which keeps this command's own options away
    // from Qt.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    brimlark::installDarkLook();  // the application's own look
    const QString name = *kind == CaptureKind::recording ? QStringLiteral("Recording.mp4") : QStringLiteral("Screenshot.png");
    const Capture capture{.kind = *kind,
                          .path = QDir::current().absoluteFilePath(name).toStdString(),
                          .fileName = name.toStdString()};
    std::optional<MediaAIActionDraft> draft;
    // The callback writes to draft by reference, so draft is declared first and has to live as
    // long as the popover may submit.
    MediaAIPromptViewController* content = MediaAIPromptPopover::show(
        {capture}, nullptr, 360, [&](const MediaAIActionDraft& submitted) { draft = submitted; });
    // Typing and grabbing need a window that is really on screen; the wait gives up after Qt's
    // default timeout.
    if (!QTest::qWaitForWindowExposed(content->window())) {
        std::fputs("ai-demo: the popover did not appear\n", stderr);
        return 1;
    }
    QTest::keyClicks(content->promptField(), typed);
    // Lets updates queued by the typing run before the picture is taken.
    QCoreApplication::processEvents();
    if (!png.isEmpty()) {
        // Grabbed before Return, so the picture shows the typed text in a popover not yet
        // submitted. The size printed below is in Qt's logical pixels; the saved image is larger
        // on a scaled display.
        if (!content->window()->grab().save(png, "PNG")) {
            std::fprintf(stderr, "ai-demo: cannot write %s\n", qPrintable(png));
            return 1;
        }
        std::printf("%s: popover %d x %d\n", qPrintable(png), content->window()->width(), content->window()->height());
    }
    QTest::keyClick(content->promptField(), Qt::Key_Return);
    // Looked at straight after the key press, so this counts on the submission having called back
    // while Return was handled. No draft is an accepted outcome with status 0.
    if (!draft) {
        std::puts("No draft: a blank request keeps the popover open.");
        MediaAIPromptPopover::close();
        return 0;
    }
    std::printf("%s\n", json::dumpPretty(json::encodeValue(*draft)).c_str());
    return 0;
}

} // namespace

// Each command gets argv moved on by one, so its own name takes the place of the program's.
// "catalogue" takes no further words: with one, it falls through to the usage.
static int runTool(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "catalogue" && argc == 2) return catalogue();
    if (command == "prompt") return prompt(argc - 1, argv + 1);
    if (command == "issues") return issues(argc - 1, argv + 1);
    if (command == "popover") return popover(argc - 1, argv + 1);
    return usage();
}

int main(int argc, char** argv) {
    // The lambda captures argc and argv by reference, so runTool reads them as they stand when
    // toolMain calls it, not as they were when it was made.
    return brimlark::tools::toolMain("ai-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
