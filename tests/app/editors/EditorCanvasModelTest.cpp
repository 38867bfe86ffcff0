/*
 * Drives an editor canvas model without a widget: tests feed it pointer positions and text, then
 * read back its annotations, its blur layer and the pixels of the flattened picture. Strokes,
 * blurs and selections go through the shared drag helper, while texts go through typeText, which
 * presses, fills the field and commits. Counters hooked to the model's callbacks show how often an
 * edit is reported, so where a counter is installed decides which edits it sees. Text extraction
 * runs against a scripted recogniser on another thread, and its outcome is seen only after the
 * event loop has run.
 */
#include "app/editors/EditorCanvasModel.h"

#include "CanvasTestSupport.h"
#include "platform/foundation/Error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <future>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Throws on an index past the end and on an annotation that is not a text, so a wrong assumption
// about the list fails the test instead of reading something else.
const TextAnnotation& textAt(const EditorCanvasModel& canvas, std::size_t index) {
    return std::get<TextAnnotation>(canvas.annotations().at(index));
}

// The press has to come first, because it opens the field that setActiveText fills. The text tool
// stays active afterwards, and later presses on existing texts depend on that to open them.
void typeText(EditorCanvasModel& canvas, QPointF at, const QString& text) {
    canvas.activeTool = EditorTool::text;
    canvas.pointerDown(at);
    canvas.setActiveText(text);
    canvas.commitActiveText();
}

} // namespace

TEST(EditorCanvasModel, StrokesLandWhereThePointerWent) {
    struct Case {
        EditorTool tool;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        bool (*looksRight)(QRgb);
    };
    // For the highlighter, a yellow without any blue would leave 255 × 0.65, about 166, in the
    // blue channel, which lies between the bounds 120 and 200.
    const Case cases[] = {
        {EditorTool::draw, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120; }},
        // Yellow at 0.35 over white: a pale yellow.
        {EditorTool::highlight, [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 220 && qBlue(p) < 200 && qBlue(p) > 120; }},
    };
    for (const Case& c : cases) {
        EditorCanvasModel canvas(whiteImage(80, 60));
        int changes = 0;
        canvas.onContentChanged = [&] { ++changes; };
        drag(canvas, c.tool, {{15, 30}, {40, 30}, {70, 30}});
        // Three points in one drag make one stroke and one report, not one for each move.
        EXPECT_EQ(changes, 1);
        const QImage flat = canvas.flattenedImage();
        EXPECT_EQ(flat.size(), QSize(80, 60));
        EXPECT_TRUE(c.looksRight(flat.pixel(40, 30))) << std::hex << flat.pixel(40, 30);
        EXPECT_TRUE(c.looksRight(flat.pixel(69, 30)));
        EXPECT_TRUE(isWhite(flat.pixel(40, 15)));
        EXPECT_TRUE(isWhite(flat.pixel(4, 30)));  // beyond the round cap
    }

    // A press without movement still records a stroke, which draws nothing.
    EditorCanvasModel canvas(whiteImage(20, 20));
    drag(canvas, EditorTool::draw, {{10, 10}});
    EXPECT_EQ(canvas.annotations().size(), 1u);
    // Images of different formats compare unequal even when their pixels match, hence the
    // conversion before the comparison.
    EXPECT_EQ(canvas.flattenedImage().convertToFormat(QImage::Format_RGB32), whiteImage(20, 20));
}

// Holding Shift throws away the points gathered since the press and leaves a single line to the
// pointer. The path therefore ends with three elements: the press, the end of the segment and the
// last freehand point; (60, 10) is gone.
TEST(EditorCanvasModel, ShiftDrawsOneStraightSegmentFromThePressPoint) {
    EditorCanvasModel canvas(whiteImage(80, 60));
    canvas.activeTool = EditorTool::draw;
    canvas.pointerDown({10, 10});
    canvas.pointerDragged({60, 10}, false);
    canvas.pointerDragged({60, 50}, true);   // replaces the freehand part
    canvas.pointerDragged({70, 50}, false);  // Shift let go: continues from the segment's end
    canvas.pointerUp({70, 50});

    const QPainterPath& path = std::get<StrokeAnnotation>(canvas.annotations().at(0)).path;
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 10));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(60, 50));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(70, 50));
    const QImage flat = canvas.flattenedImage();
    // On the discarded freehand part, and about 19 pixels from the diagonal, so a leftover of the
    // old path would show here.
    EXPECT_TRUE(isWhite(flat.pixel(40, 10)));
    EXPECT_FALSE(isWhite(flat.pixel(35, 30)));  // on the diagonal
}

TEST(EditorCanvasModel, TypedTextsCommitDropAndComeBackWhereTheyWere) {
    EditorCanvasModel canvas(whiteImage(200, 120));
    int fieldChanges = 0;
    canvas.onTextFieldChanged = [&] { ++fieldChanges; };
    typeText(canvas, {20, 20}, "Hi");
    ASSERT_EQ(canvas.annotations().size(), 1u);
    // The stored point is 4 below the press, and reopening takes the same 4 off again. Without
    // that symmetry a text would creep down the picture each time it was edited.
    EXPECT_EQ(textAt(canvas, 0).point, QPointF(20, 24));
    EXPECT_EQ(textAt(canvas, 0).fontSize, 28);
    // The press, the typing and the commit together make two reports, not three.
    EXPECT_EQ(fieldChanges, 2);

    // The glyphs are drawn below and right of the point, nowhere above or left of it.
    const QImage flat = canvas.flattenedImage();
    int inked = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (!isWhite(flat.pixel(x, y))) {
                ++inked;
                EXPECT_GE(x, 19);
                EXPECT_GE(y, 23);
            }
    // The bounds checked in the loop would also hold for a picture with no glyphs at all, so a
    // minimum of ink is needed too.
    EXPECT_GT(inked, 50);

    // Markup is text like any other.
    typeText(canvas, {20, 70}, "<b>x</b>");
    EXPECT_EQ(textAt(canvas, 1).string, "<b>x</b>");

    // Clicking the first text lifts it into the field 4 higher; Return puts it back, drawn last.
    canvas.pointerDown({25, 35});
    ASSERT_TRUE(canvas.activeTextField());
    EXPECT_EQ(canvas.activeTextField()->origin, QPointF(20, 20));
    EXPECT_EQ(canvas.activeTextField()->text, "Hi");
    // A text being edited is out of the list until it is committed, and the commit appends it.
    // \"Hi\" thus moves from index 0 to 1, behind the markup text.
    EXPECT_EQ(canvas.annotations().size(), 1u);
    canvas.commitActiveText();
    EXPECT_EQ(textAt(canvas, 1).point, QPointF(20, 24));
    EXPECT_EQ(textAt(canvas, 1).string, "Hi");

    // A click elsewhere while a field is open commits it first; Escape drops the new one.
    canvas.pointerDown({25, 35});
    canvas.setActiveText("Hello");
    // One press does two things here: it stores \"Hello\" and opens an empty field at the new
    // place. The next setActiveText therefore fills the new field, and cancelling drops only that
    // one.
    canvas.pointerDown({150, 10});
    EXPECT_EQ(textAt(canvas, 1).string, "Hello");
    canvas.setActiveText("gone");
    canvas.cancelActiveText();
    EXPECT_FALSE(canvas.activeTextField());
    EXPECT_EQ(canvas.annotations().size(), 2u);

    // Escape on a text opened for editing removes it; blanks are kept.
    canvas.pointerDown({25, 35});
    // The text left the list when it was lifted into the field, so dropping the field leaves
    // nothing to put back and two annotations become one.
    canvas.cancelActiveText();
    EXPECT_EQ(canvas.annotations().size(), 1u);
    typeText(canvas, {150, 10}, "   ");
    EXPECT_EQ(canvas.annotations().size(), 2u);
}

TEST(EditorCanvasModel, MovingATextReportsEveryStep) {
    EditorCanvasModel canvas(whiteImage(200, 120));
    typeText(canvas, {20, 20}, "Hi");
    int changes = 0;
    canvas.onContentChanged = [&] { ++changes; };
    // With the text tool, which typeText leaves on, a press on the text would open it for editing;
    // without a tool it picks the text up to move it.
    canvas.activeTool = EditorTool::none;

    EXPECT_FALSE(canvas.pointerDown({150, 100}));  // empty canvas: not the canvas's event
    EXPECT_FALSE(canvas.pointerDragged({160, 100}, false));
    canvas.pointerUp({160, 100});
    EXPECT_EQ(changes, 0);

    EXPECT_TRUE(canvas.pointerDown({25, 35}));
    canvas.pointerDragged({35, 40}, false);
    canvas.pointerDragged({45, 55}, false);
    canvas.pointerUp({45, 55});
    EXPECT_EQ(changes, 2);
    // The text keeps its distance from the pointer: from the press at (25, 35) to (45, 55) is 20
    // each way, which takes the point from (20, 24) to (40, 44).
    EXPECT_EQ(textAt(canvas, 0).point, QPointF(40, 44));
}

TEST(EditorCanvasModel, BlurHidesWhatItCoversAndUndoesAfterAnnotations) {
    const QImage original = checkerboard(120, 80);
    EditorCanvasModel canvas(original);
    // The blur is made between two pen strokes, so that undoing can show it does not follow the
    // order in which the edits were made.
    drag(canvas, EditorTool::draw, {{5, 5}, {20, 5}});
    drag(canvas, EditorTool::blur, {{20, 40}, {60, 40}, {100, 40}});
    drag(canvas, EditorTool::draw, {{5, 75}, {20, 75}});

    const QImage flat = canvas.flattenedImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(flat.size(), original.size());
    // Under the brush (radius 17) the squares are gone: every pixel is a mid grey.
    for (int x = 20; x <= 100; x += 3) {
        const int grey = qRed(flat.pixel(x, 40));
        EXPECT_GT(grey, 60) << x;
        EXPECT_LT(grey, 195) << x;
    }
    // The brush centre runs along y = 40 and reaches up to 23, so rows 10 to 15 must be untouched;
    // the pen strokes lie further left.
    EXPECT_EQ(flat.copy(40, 10, 40, 6), original.copy(40, 10, 40, 6));  // beyond the brush

    EXPECT_EQ(canvas.blurUndoDepth(), 1u);
    // Two undos take both pen strokes, including the one older than the blur; only the third
    // reaches the blur.
    canvas.undoLastEdit();
    canvas.undoLastEdit();
    EXPECT_TRUE(canvas.annotations().empty());
    EXPECT_TRUE(canvas.blurLayer());
    canvas.undoLastEdit();
    EXPECT_FALSE(canvas.blurLayer());
    EXPECT_EQ(canvas.flattenedImage().convertToFormat(QImage::Format_RGB32), original);

    int changes = 0;
    canvas.onContentChanged = [&] { ++changes; };
    canvas.undoLastEdit();  // nothing left: nothing reported
    EXPECT_EQ(changes, 0);
}

TEST(EditorCanvasModel, ABlurStrokeThatLeavesThePictureIsStillOneUndoStep) {
    const QImage original = checkerboard(100, 60);
    EditorCanvasModel canvas(original);
    drag(canvas, EditorTool::blur, {{-5, 30}});  // a press outside the picture does nothing
    EXPECT_EQ(canvas.blurUndoDepth(), 0u);

    // Inside up to x = 30, then out at -5 and back in at 80. With a radius of 17 the first part
    // paints up to 47 and the second from 63, so the patch at 50 to 53 changes only if the way
    // back is painted as well.
    drag(canvas, EditorTool::blur, {{10, 30}, {30, 30}, {-5, 30}, {80, 30}, {90, 30}});
    EXPECT_EQ(canvas.blurUndoDepth(), 1u);
    const QImage flat = canvas.flattenedImage().convertToFormat(QImage::Format_RGB32);
    // Two segments: the way back in is not painted between leaving and re-entering.
    EXPECT_NE(flat.pixel(20, 30), original.pixel(20, 30));
    EXPECT_EQ(flat.copy(50, 28, 4, 4), original.copy(50, 28, 4, 4));
    EXPECT_NE(flat.copy(85, 28, 4, 4), original.copy(85, 28, 4, 4));

    // Both segments belong to one drag, so a single undo has to remove the whole blur layer.
    canvas.undoLastEdit();
    EXPECT_FALSE(canvas.blurLayer());
}

TEST(EditorCanvasModel, ClearAllRemovesEveryEditOnce) {
    EditorCanvasModel canvas(checkerboard(60, 40));
    drag(canvas, EditorTool::draw, {{5, 5}, {20, 5}});
    drag(canvas, EditorTool::blur, {{30, 20}, {40, 20}});
    int changes = 0;
    canvas.onContentChanged = [&] { ++changes; };
    canvas.clearAllEdits();
    // The second call finds nothing to remove and must stay silent, which is why one change is
    // expected from two calls.
    canvas.clearAllEdits();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(canvas.annotations().empty());
    EXPECT_FALSE(canvas.blurLayer());
    EXPECT_EQ(canvas.blurUndoDepth(), 0u);
}

namespace {

// Answers from a script and remembers the size of each picture it was given.
class ScriptedRecognizer final : public TextRecognizer {
public:
    std::vector<QString> lines;
    std::optional<Error> failure;
    // Not owned, so the promise has to outlive the recognition. A promise hands out its future
    // only once, so a recogniser with a gate can answer a single call.
    std::promise<void>* gate = nullptr;  // when set, recognition waits for it
    std::vector<QSize> seen;
    std::mutex mutex;

    std::vector<QString> recognizeLines(const QImage& image) override {
        {
            // Released before the wait on the gate. If it were held during the wait, the test
            // polling seen would block on it and never get to open the gate.
            std::lock_guard lock(mutex);
            seen.push_back(image.size());
        }
        if (gate) gate->get_future().wait();
        if (failure) throw *failure;
        return lines;
    }
};

} // namespace

TEST(EditorCanvasModel, ExtractsTheSelectedTextAndSaysWhatHappened) {
    struct Case {
        const char* name;
        QRectF selection;
        std::vector<QString> lines;
        std::optional<Error> failure;
        std::vector<QString> messages;
        // Empty when the selection must be refused before the recogniser is called at all.
        std::optional<QSize> recognizedSize;
        QString clipboard;
    };
    const QString before = "before";
    // Selections are x, y, width and height on an 80 × 60 picture. The one at (60, 40) sized 40 ×
    // 40 runs over both edges, and 20 × 20 of it is left; the one at (-50, -50) ends at -10 and
    // leaves nothing.
    const Case cases[] = {
        {"lines", {10, 10, 40, 30}, {"Hello", "World"}, {},
         {"Extracting text…", "Copied extracted text."}, QSize(40, 30), "Hello\nWorld"},
        {"cut to the picture", {60, 40, 40, 40}, {"x"}, {}, {"Extracting text…", "Copied extracted text."}, QSize(20, 20), "x"},
        {"nothing found", {10, 10, 40, 30}, {}, {}, {"Extracting text…", "No text found."}, QSize(40, 30), before},
        {"failure", {10, 10, 40, 30}, {}, Error("Test", 1, "engine broke"),
         {"Extracting text…", "OCR failed: engine broke"}, QSize(40, 30), before},
        {"too low", {10, 10, 40, 7}, {"x"}, {}, {"Selection too small."}, std::nullopt, before},
        {"outside the picture", {-50, -50, 40, 40}, {"x"}, {}, {"Selection too small."}, std::nullopt, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(before);
        auto recognizer = std::make_shared<ScriptedRecognizer>();
        recognizer->lines = c.lines;
        recognizer->failure = c.failure;
        EditorCanvasModel canvas(checkerboard(80, 60));
        canvas.textRecognizer = recognizer;
        std::vector<QString> messages;
        std::vector<std::optional<QString>> results;
        canvas.onStatusUpdate = [&](const QString& m) { messages.push_back(m); };
        canvas.onOCRResult = [&](const std::optional<QString>& t) { results.push_back(t); };

        // Dragged from the bottom-right corner to the top-left one.
        drag(canvas, EditorTool::ocr, {c.selection.bottomRight(), c.selection.center(), c.selection.topLeft()});
        EXPECT_FALSE(canvas.ocrSelection());  // gone as soon as the pointer is released
        // The wait runs the event loop, which the outcome needs to arrive. A refused selection has
        // its only message by now, so the wait ends at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= c.messages.size(); }));
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        EXPECT_EQ(recognizer->seen, c.recognizedSize ? std::vector<QSize>{*c.recognizedSize} : std::vector<QSize>{});
        if (c.recognizedSize) {
            ASSERT_EQ(results.size(), 1u);
            // The old clipboard text doubles as the mark for \"no text\": finding nothing and
            // failing both report an empty result. A case must not expect \"before\" as recognised
            // text.
            EXPECT_EQ(results[0], c.clipboard == before ? std::nullopt : std::optional<QString>(c.clipboard));
        }
    }
}

TEST(EditorCanvasModel, ARecognitionThatOutlivesTheCanvasIsDropped) {
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->lines = {"late"};
    std::promise<void> gate;
    recognizer->gate = &gate;
    QGuiApplication::clipboard()->setText("before");
    auto canvas = std::make_unique<EditorCanvasModel>(checkerboard(80, 60));
    canvas->textRecognizer = recognizer;
    std::vector<QString> messages;
    canvas->onStatusUpdate = [&](const QString& m) { messages.push_back(m); };
    drag(*canvas, EditorTool::ocr, {{10, 10}, {50, 50}});
    // The canvas may go only once the worker is inside recognizeLines; otherwise the test might
    // not cover a recognition that is already under way.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(recognizer->mutex);
        return !recognizer->seen.empty();
    }));
    // The canvas is destroyed while the worker still waits, and only then is the gate opened, so
    // the answer is bound to come too late.
    canvas.reset();
    gate.set_value();
    // First the pool's jobs finish, then whatever they posted is delivered. Only after both steps
    // does an unchanged message list prove that the late answer was dropped.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, std::vector<QString>{"Extracting text…"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}
