// The export sheet offscreen over a run with stand-in services and a scripted
// folder chooser: the rows and their ticks, the Export button, Return and
// Escape, the folder, what the sheet shows while the run goes on, and how it
// ends.
#include "ExportRunFakes.h"
#include "app/controls/SheetBackdrop.h"
#include "app/export/ExportSheet.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Holds the engine on its worker until released; released at the latest when the test ends.
class Gate {
public:
    // Waiting on a shared_future returns at once after the value is set, so a single open() lets
    // through the export that is held and each later one of the same run.
    void wait() { opened_.wait(); }
    void open() {
        // A promise may be given its value once; a second set_value throws. The exchange lets just
        // the first call through, so a test can open the gate itself and the destructor can call
        // open() again.
        if (!isOpen_.exchange(true)) promise_.set_value();
    }
    // When an ASSERT returns early from a test, this still wakes the worker. Without it the export
    // would wait on a promise that nobody fulfils.
    ~Gate() { open(); }

private:
    // Must stay declared above opened_, whose initialiser takes the future from this promise;
    // members are initialised in the order of declaration.
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
    std::atomic<bool> isOpen_{false};
};

// Both the brandMark service and the sheet's two callbacks capture this fixture's address, so it
// must stay where it was built for as long as the sheet can call them.
struct SheetFixture {
    TemporaryFolder folder;
    QWidget parent;
    FakeExportServices fakes;
    ScriptedPrompts prompts;
    std::vector<std::pair<ExportDestination, QSize>> brandMarks;
    // Being optional, it tells a run that has not called back (no value) from one that called back
    // with an empty list.
    std::optional<std::vector<ExportResult>> completed;
    // Taken inside the completion callback, because by the time a test looks, the sheet has closed
    // in either case.
    bool completedWhileShown = false;
    int cancels = 0;
    // Turns null by itself when the sheet is deleted, so tests can wait for the deletion and the
    // callbacks can check for it.
    QPointer<ExportSheet> sheet;

    SheetFixture() {
        parent.resize(800, 700);
        parent.show();
    }

    // Builds a capture whose path lies in the temporary folder and opens the sheet over the
    // parent. Neither take.mp4 nor the subfolder is created here. With the default empty subfolder
    // the path is simply folder/take.mp4, so the capture's folder is the temporary folder itself.
    ExportSheet* present(std::optional<RecordingIntent> intent, const std::string& subfolder = "") {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = (folder.path() / subfolder / "take.mp4").string();
        ExportSheetServices services{.prompts = &prompts, .run = fakes.services()};
        // Notes each request and hands back a null image, so a test can check which marks were
        // asked for, in what order and at what size, without real artwork.
        services.brandMark = [this](ExportDestination destination, QSize size) {
            brandMarks.emplace_back(destination, size);
            return QImage();
        };
        sheet = ExportSheet::present(
            &parent, capture, intent,
            [this](std::vector<ExportResult> results) {
                // The QPointer is tested first, since a callback that comes after the sheet's
                // deletion would otherwise go through a null pointer.
                completedWhileShown = sheet && sheet->isVisible();
                completed = std::move(results);
            },
            [this] { ++cancels; }, services);
        return sheet;
    }
};

// Reads the names from the checkboxes' accessible names, so a comparison covers the order of the
// rows and what a screen reader says for them.
std::vector<QString> titles(const ExportSheet& sheet) {
    std::vector<QString> names;
    for (DestinationRow* row : sheet.rows()) names.push_back(row->checkbox()->accessibleName());
    return names;
}

} // namespace

TEST(ExportSheet, OrderPutsTheIntentsRecommendationsFirst) {
    using D = ExportDestination;
    struct Case {
        std::optional<RecordingIntent> intent;
        std::vector<D> order;
    };
    // Recommended destinations lead and the rest keep the order of the first case. For a bug
    // report, internalLink and file move up and the other five follow as before. An announcement
    // has its own order at the front: linkedin comes before x, though x comes first without an
    // intent.
    const Case cases[] = {
        {std::nullopt, {D::youtube, D::tiktok, D::reels, D::x, D::linkedin, D::internalLink, D::file}},
        {RecordingIntent::bugReport, {D::internalLink, D::file, D::youtube, D::tiktok, D::reels, D::x, D::linkedin}},
        {RecordingIntent::featureAnnouncement, {D::youtube, D::linkedin, D::x, D::tiktok, D::reels, D::internalLink, D::file}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportSheet::orderDestinations(c.intent), c.order);
}

// As it opens, "Save to" shows the recording's folder: cut in the middle when it is too long for the
// line, and whole to assistive technology and in its tooltip.
TEST(ExportSheet, SaveToShowsTheRecordingsFolderAsItOpens) {
    SheetFixture f;
    const std::string deep = "Pictures/Brimlark/recordings/a-folder-with-a-rather-long-name/and-another-one-below-it";
    ExportSheet* sheet = f.present(RecordingIntent::bugReport, deep);
    // How much of the path fits depends on the width the layout gives the field, so the sheet has
    // to be on screen and its events handled before the text is compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QCoreApplication::processEvents();
    const QString folder = QString::fromStdString((f.folder.path() / deep).string());
    ElidedLabel* field = sheet->pathField();
    EXPECT_TRUE(field->isVisible());
    // Guards the checks that follow: a field squeezed to almost nothing would also show a text
    // different from the full path.
    EXPECT_GT(field->width(), 200);
    EXPECT_NE(field->text(), folder);
    // The start and the end of the path both survive, so the cut must lie between them.
    EXPECT_TRUE(field->text().startsWith(folder.left(5)) && field->text().endsWith("below-it")) << field->text().toStdString();
    EXPECT_EQ(field->toolTip(), folder);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), folder);
}

TEST(ExportSheet, WithoutAnIntentNothingIsTickedAndReturnDoesNothing) {
    SheetFixture f;
    ExportSheet* sheet = f.present(std::nullopt);
    EXPECT_EQ(sheet->size(), QSize(540, 640));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(titles(*sheet), (std::vector<QString>{"YouTube", "TikTok", "Instagram Reels", "X (Twitter)", "LinkedIn",
                                                    "Internal Link", "Save File"}));
    for (DestinationRow* row : sheet->rows()) {
        EXPECT_FALSE(row->checkbox()->isChecked());
        // Without an intent there is nothing to recommend, so the rows have no badge at all rather
        // than an empty one; the recommendation label is absent in the same way.
        EXPECT_EQ(row->badge(), nullptr);
    }
    EXPECT_EQ(sheet->recommendationLabel(), nullptr);
    EXPECT_EQ(sheet->exportButton()->text(), "Export");
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    // fullText() gives the path before any shortening, so this holds however long the temporary
    // folder's path is.
    EXPECT_EQ(sheet->pathField()->fullText().toStdString(), f.folder.path().string());
    // The four brand marks are asked for at 24 × 24; the others are symbols.
    EXPECT_EQ(f.brandMarks, (std::vector<std::pair<ExportDestination, QSize>>{
                                {ExportDestination::youtube, {24, 24}}, {ExportDestination::tiktok, {24, 24}},
                                {ExportDestination::reels, {24, 24}}, {ExportDestination::x, {24, 24}}}));

    // Return must not get round the disabled button. The events are handled before the checks so
    // that a run begun on a later turn of the loop would show up too.
    QTest::keyClick(sheet, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->running());
    EXPECT_TRUE(f.fakes.exports.empty());
}

TEST(ExportSheet, ABugReportTicksAndBadgesItsRecommendationsAndTheButtonCounts) {
    SheetFixture f;
    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    EXPECT_EQ(titles(*sheet), (std::vector<QString>{"Internal Link", "Save File", "YouTube", "TikTok",
                                                    "Instagram Reels", "X (Twitter)", "LinkedIn"}));
    const auto rows = sheet->rows();
    // The recommended rows are exactly the first two, so one index test covers both directions:
    // they are ticked and badged, and the other five are neither.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->checkbox()->isChecked(), i < 2) << i;
        EXPECT_EQ(rows[i]->badge() != nullptr, i < 2) << i;
    }
    EXPECT_EQ(rows[0]->badge()->text(), "Recommended");
    ASSERT_NE(sheet->recommendationLabel(), nullptr);
    EXPECT_EQ(sheet->recommendationLabel()->text(), "Recommended for Bug Report");
    EXPECT_EQ(sheet->exportButton()->text(), "Export 2");
    EXPECT_TRUE(sheet->exportButton()->isEnabled());

    struct Step {
        ExportDestination destination;
        const char* title;
        bool enabled;
    };
    // Each click toggles one row, starting from two ticks. Clearing internalLink leaves 1,
    // clearing file leaves 0, which drops the number and disables the button; ticking x gives 1
    // and youtube 2.
    for (const Step& step : {Step{ExportDestination::internalLink, "Export 1", true},
                             Step{ExportDestination::file, "Export", false},
                             Step{ExportDestination::x, "Export 1", true},
                             Step{ExportDestination::youtube, "Export 2", true}}) {
        QTest::mouseClick(sheet->row(step.destination)->checkbox(), Qt::LeftButton);
        EXPECT_EQ(sheet->exportButton()->text(), step.title);
        EXPECT_EQ(sheet->exportButton()->isEnabled(), step.enabled);
    }
    // X was ticked before YouTube, yet YouTube comes first: the selection follows the order of the
    // rows, not of the clicks.
    EXPECT_EQ(sheet->selectedDestinations(), (std::vector<ExportDestination>{ExportDestination::youtube, ExportDestination::x}));
}

// The sheet stands out from the window it covers: a pale edge, the window dimmed with a shadow round
// the sheet while it shows; and nothing of the window moves or is cut for it.
TEST(ExportSheet, StandsOutFromTheWindowWithoutMovingItsContent) {
    SheetFixture f;
    // Makes the parent paint its own known colour, so that the brightness of its corner can be
    // compared before and after the sheet opens.
    f.parent.setAutoFillBackground(true);
    QPalette palette = f.parent.palette();
    palette.setColor(QPalette::Window, QColor(40, 40, 44));
    f.parent.setPalette(palette);
    auto* text = new QLabel(QStringLiteral("Save as…"), &f.parent);
    text->setGeometry(560, 100, 200, 24);
    text->show();
    QTest::qWait(0);
    const QRect before = text->geometry();
    const QImage textBefore = text->grab().toImage();
    // A corner pixel, away from the sheet, taken before the sheet exists; the dimming below is
    // measured against it.
    const QColor plain = f.parent.grab().toImage().pixelColor(4, 4);

    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    // Held weakly because the backdrop may be deleted once the sheet closes, which the last check
    // of this test allows for.
    QPointer<SheetBackdrop> backdrop = SheetBackdrop::of(sheet);
    ASSERT_TRUE(backdrop);
    QTRY_VERIFY(backdrop->isVisible());
    EXPECT_EQ(backdrop->geometry(), f.parent.rect());
    const QImage window = f.parent.grab().toImage();
    EXPECT_LT(window.pixelColor(4, 4).lightnessF(), plain.lightnessF() * 0.75) << "dimmed";
    // Just below the sheet, the shadow is darker than the dimmed window further away.
    const QRect place = backdrop->sheetRect();
    ASSERT_FALSE(place.isEmpty());
    // The shadow is sampled 4 pixels under the sheet, and that row has to lie inside the grabbed
    // picture for the reading to mean anything.
    ASSERT_LT(place.bottom() + 4, window.height());
    EXPECT_LT(window.pixelColor(place.center().x(), place.bottom() + 4).lightnessF(),
                  window.pixelColor(4, 4).lightnessF());
    const QImage drawn = sheet->grab().toImage();
    // Compares the outermost column with one 6 pixels further in at mid-height; the margin of 0.05
    // keeps a tiny difference from passing as an edge.
    EXPECT_GT(drawn.pixelColor(0, drawn.height() / 2).lightnessF(),
              drawn.pixelColor(6, drawn.height() / 2).lightnessF() + 0.05) << "the edge";
    EXPECT_EQ(text->geometry(), before);
    EXPECT_EQ(text->grab().toImage(), textBefore) << "the window's own widgets are drawn as they were";

    sheet->reject();
    QTRY_VERIFY(f.sheet.isNull() || !f.sheet->isVisible());
    // Either outcome is accepted, a hidden backdrop or a deleted one, so the check does not depend
    // on when the deletion happens.
    QTRY_VERIFY(backdrop.isNull() || !backdrop->isVisible());
}

TEST(ExportSheet, EscapeCancelsBeforeARunAfterTheSheetHasClosed) {
    SheetFixture f;
    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(f.cancels, 0);  // on a later turn of the loop
    // Waits for the callback and the deletion together, since the sheet is hidden at once while
    // both of these come later.
    ASSERT_TRUE(pumpUntil([&] { return f.cancels == 1 && !f.sheet; }));
    EXPECT_FALSE(f.completed);
    EXPECT_TRUE(f.fakes.exports.empty());
}

TEST(ExportSheet, DuringARunEscapeAndCancelDoNothingAndTheStatusFollowsTheStages) {
    SheetFixture f;
    Gate gate;
    // Holds the worker inside the first export, so the run stays at one known stage while the test
    // presses keys and clicks.
    f.fakes.duringExport = [&](const RecordingExport&) { gate.wait(); };
    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    QString finalStatus;
    // The closing status is read in the finished signal because the sheet may be gone by the time
    // the completion callback has run.
    QObject::connect(sheet, &QDialog::finished, [&] { finalStatus = f.sheet->statusLabel()->fullText(); });
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return sheet->statusLabel()->fullText() == "1 of 2 · Compressing video…"; }));
    EXPECT_TRUE(sheet->progressBar()->isVisible());
    // Still zero, because the first of the two exports is held and none has finished.
    EXPECT_EQ(sheet->progressBar()->value(), 0);
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());

    QTest::keyClick(sheet, Qt::Key_Escape);
    // A second Return must not start another run; the count of two exports at the end would give
    // it away.
    QTest::keyClick(sheet, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    // Ticks still change the title, never the run.
    QTest::mouseClick(sheet->row(ExportDestination::youtube)->checkbox(), Qt::LeftButton);
    EXPECT_EQ(sheet->exportButton()->text(), "Export 3");
    EXPECT_FALSE(sheet->exportButton()->isEnabled());

    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return f.completed.has_value(); }));
    EXPECT_EQ(finalStatus, "All done · 2 files written");
    EXPECT_FALSE(f.completedWhileShown);
    EXPECT_EQ(f.cancels, 0);
    ASSERT_EQ(f.completed->size(), 2u);
    // Results come in the order of the rows and cover the two destinations ticked at the start.
    // YouTube, ticked during the run, has no result.
    EXPECT_EQ(f.completed->at(0).outputURL, f.folder / "take.internalLink.mp4");
    EXPECT_EQ(f.completed->at(1).outputURL, f.folder / "take.file.mp4");
    EXPECT_EQ(f.fakes.exports.size(), 2u);
}

TEST(ExportSheet, AllFailingEndsWithZeroFilesAndEveryResult) {
    SheetFixture f;
    // Both recommended destinations fail. The run still counts as completed: it calls back with
    // one result for each, and the status counts files written, not exports tried.
    f.fakes.failing = {ExportDestination::internalLink, ExportDestination::file};
    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    QString finalStatus;
    QObject::connect(sheet, &QDialog::finished, [&] { finalStatus = f.sheet->statusLabel()->fullText(); });
    sheet->exportButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return f.completed.has_value(); }));
    EXPECT_EQ(finalStatus, "All done · 0 files written");
    ASSERT_EQ(f.completed->size(), 2u);
    for (const ExportResult& result : *f.completed) {
        EXPECT_FALSE(result.outputURL);
        EXPECT_TRUE(result.error);
    }
}

TEST(ExportSheet, TheChosenFolderAndWebOptionAreTheRunsAndADismissedChooserChangesNothing) {
    SheetFixture f;
    ExportSheet* sheet = f.present(RecordingIntent::bugReport);
    const QString before = sheet->pathField()->fullText();

    // No folder has been scripted yet, so this chooser ends as if dismissed; the folder and the
    // field must stay as they were.
    sheet->chooseButton()->click();
    ASSERT_EQ(f.prompts.folderChoosers.size(), 1u);
    // Use this reference before the next click on Choose: another request may grow the vector and
    // move its elements.
    const FolderChooserRequest& asked = f.prompts.folderChoosers[0];
    EXPECT_EQ(asked.folder, f.folder.path());
    EXPECT_EQ(asked.message, "Choose an output folder for exported files");
    EXPECT_EQ(asked.button, "Choose");
    EXPECT_EQ(asked.presentingWindow, sheet);
    EXPECT_EQ(sheet->outputDir(), f.folder.path());
    EXPECT_EQ(sheet->pathField()->fullText(), before);

    const fs::path chosen = f.folder / "exports";
    fs::create_directory(chosen);
    f.prompts.folder = chosen;
    sheet->chooseButton()->click();
    EXPECT_EQ(sheet->outputDir(), chosen);
    EXPECT_EQ(sheet->pathField()->fullText().toStdString(), chosen.string());

    sheet->webOptimizedToggle()->setChecked(true);
    sheet->exportButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return f.completed.has_value(); }));
    for (const RecordingExport& request : f.fakes.exports) EXPECT_EQ(request.outputFolder, chosen);
    // With the web option on, both written files go through compression, at their places in the
    // chosen folder rather than beside the recording.
    EXPECT_EQ(f.fakes.compressed, (std::vector<fs::path>{chosen / "take.internalLink.mp4", chosen / "take.file.mp4"}));
}

TEST(ExportSheet, ARunWhoseSheetIsGoneStillEndsAndLogsWithoutCallingBack) {
    // Kept on the heap, the fixture stays at one address while the lambda below reaches it through
    // the pointer.
    auto f = std::make_unique<SheetFixture>();
    Gate gate;
    f->fakes.duringExport = [&](const RecordingExport&) { gate.wait(); };
    LogCapture log;
    ExportSheet* sheet = f->present(RecordingIntent::bugReport);
    sheet->exportButton()->click();
    // The sheet may be deleted only after an export has been recorded; earlier, the test would not
    // show a run losing its sheet halfway.
    ASSERT_TRUE(pumpUntil([&] { return !f->fakes.exports.empty(); }));
    delete sheet;  // its window went away mid-run
    gate.open();
    // With the sheet gone nothing calls back, so the log line is the sign that the run has ended.
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[export] All done · 2 files written"); }));
    EXPECT_TRUE(fs::exists(f->folder / "take.file.mp4"));
    // Gives a callback that might still be queued a few turns in which to arrive, so the two
    // checks below do not pass merely by looking too soon.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(f->completed);
    EXPECT_EQ(f->cancels, 0);
}
