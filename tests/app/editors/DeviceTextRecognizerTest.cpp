#include "app/editors/DeviceTextRecognizer.h"
#include "app/editors/EditorCanvasModel.h"

#include "CanvasTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

QImage invoiceShot() {
    QImage image = whiteImage(1280, 800);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(60, 120), QStringLiteral("Invoice 2024-117"));
    return image;
}

// The words of `expected` found in `text`: recognition is never exact, so tests ask for most.
double recall(const QString& text, const QStringList& expected) {
    int found = 0;
    for (const auto& word : expected) found += text.contains(word) ? 1 : 0;
    return static_cast<double>(found) / expected.size();
}

struct Extraction {
    std::vector<QString> messages;
    QString clipboard;
};

Extraction extract(bool framed, QRectF selectionOverPicture) {
    const QString before = QStringLiteral("kept");
    QGuiApplication::clipboard()->setText(before);
    EditorCanvasModel canvas(invoiceShot());
    canvas.textRecognizer = std::make_shared<DeviceTextRecognizer>("en_US");
    if (framed) canvas.toggleFrameMode();
    const QRectF selection = selectionOverPicture.translated(canvas.imageRect().topLeft());
    Extraction result;
    canvas.onStatusUpdate = [&](const QString& m) { result.messages.push_back(m); };
    drag(canvas, EditorTool::ocr, {selection.topLeft(), selection.bottomRight()});
    // Either refused at once, or "Extracting text…" and, once the engine is done, the outcome.
    const bool finishes = QTest::qWaitFor(
        [&] { return !result.messages.empty() && result.messages.back() != QStringLiteral("Extracting text…"); }, 120000);
    EXPECT_TRUE(finishes);
    result.clipboard = QGuiApplication::clipboard()->text();
    return result;
}

} // namespace

TEST(DeviceTextRecognizer, CopiesRenderedWordsFramedAndUnframed) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "framed" : "unframed");
        const auto result = extract(framed, QRectF(40, 60, 660, 90));
        EXPECT_EQ(result.messages, (std::vector<QString>{"Extracting text…", "Copied extracted text."}));
        EXPECT_GE(recall(result.clipboard, {"Invoice", "2024", "117"}), 2.0 / 3) << result.clipboard.toStdString();
    }
}

TEST(DeviceTextRecognizer, BlankPaperAndTinySelectionsLeaveTheClipboard) {
    struct Case {
        const char* name;
        QRectF selection;
        std::vector<QString> messages;
    };
    const Case cases[] = {
        {"blank paper", {300, 400, 400, 200}, {"Extracting text…", "No text found."}},
        {"7 high", {40, 100, 600, 7}, {"Selection too small."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = extract(false, c.selection);
        EXPECT_EQ(result.messages, c.messages);
        EXPECT_EQ(result.clipboard, "kept");
    }
}

TEST(DeviceTextRecognizer, ADragInTheFrameMarginIsTooSmall) {
    EditorCanvasModel canvas(invoiceShot());
    canvas.toggleFrameMode();
    std::vector<QString> messages;
    canvas.onStatusUpdate = [&](const QString& m) { messages.push_back(m); };
    drag(canvas, EditorTool::ocr, {{5, 5}, {80, 600}});  // the margin is 88 wide
    EXPECT_EQ(messages, std::vector<QString>{"Selection too small."});
}

// The engine's worker threads spin against each other when other programs hold the cores, which
// slowed a page from a second to minutes: a recognition works on the calling thread alone, so
// no thread appears in the process, however many cores the machine has.
TEST(DeviceTextRecognizer, ReadsOnTheCallingThreadAlone) {
    const auto threads = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    DeviceTextRecognizer recognizer("en_US");
    const std::size_t before = threads();
    const auto lines = recognizer.recognizeLines(invoiceShot());
    EXPECT_EQ(threads(), before);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().contains(QStringLiteral("Invoice"))) << lines.front().toStdString();
}
