#pragma once
// The export sheet: the user ticks destinations, picks the folder and the web
// pass, presses Export and watches the run's stages in the sheet, which then
// closes and hands every destination's result to its caller. A window-modal
// dialog on the review window that owns itself until it ends; the decisions are
// ExportSheetChoices', the work ExportRun's.

#include "ExportRun.h"
#include "ExportSheetChoices.h"
#include "app/controls/ElidedLabel.h"
#include "app/controls/Prompts.h"
#include "app/core/CaptureModel.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace brimlark {

// A destination's brand mark at a size, tinted; an empty image when it cannot be drawn.
using BrandMarkImage = std::function<QImage(ExportDestination, QSize)>;

struct ExportSheetServices {
    Prompts* prompts = nullptr;  // none: Qt's dialogs over the sheet
    ExportRunServices run;
    BrandMarkImage brandMark;    // none: the services' own marks (app/sharing/BrandLogo)
};

class DestinationRow final : public QWidget {
public:
    DestinationRow(ExportDestination destination, bool isRecommended, bool initiallySelected,
                   std::function<void(bool)> onToggle, const BrandMarkImage& brandMark, QWidget* parent);

    ExportDestination destination() const { return m_destination; }
    QCheckBox* checkbox() const { return m_checkbox; }
    QLabel* badge() const { return m_badge; }  // none without recommendation
    QLabel* icon() const { return m_icon; }
    // The checkbox's action: onToggle with the new tick.
    void handleToggle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExportDestination m_destination;
    std::function<void(bool)> m_onToggle;
    QCheckBox* m_checkbox = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_icon = nullptr;
};

class ExportSheet final : public QDialog {
public:
    using Completion = std::function<void(std::vector<ExportResult>)>;

    // Shows the sheet on `parent` (window-modal; application-modal without
    // one). The sheet owns itself until it ends; the pointer is for looking.
    static ExportSheet* present(QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent,
                                Completion onComplete, std::function<void()> onCancel,
                                ExportSheetServices services = {});

    static std::vector<ExportDestination> orderDestinations(std::optional<RecordingIntent> intent) {
        return ExportSheetChoices::orderDestinations(intent);
    }
    int selectedCount() const { return m_choices.selectedCount(); }
    std::vector<ExportDestination> selectedDestinations() const { return m_choices.selectedDestinations(); }
    const std::filesystem::path& outputDir() const { return m_outputDir; }
    bool running() const { return m_running; }

    void refreshExportButton();
    void handleChooseFolder();
    void handleCancel();
    void handleExport();
    // Ends the sheet with `returnCode`, then runs `afterClose`: on a later turn
    // of the main loop while the parent window exists, else at once.
    void finish(int returnCode, std::function<void()> afterClose);

    // For tests and demos.
    DestinationRow* row(ExportDestination destination) const;
    std::vector<DestinationRow*> rows() const;
    QLabel* recommendationLabel() const { return m_recommendation; }  // none without an intent
    ElidedLabel* statusLabel() const { return m_statusLabel; }
    ElidedLabel* pathField() const { return m_pathField; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QCheckBox* webOptimizedToggle() const { return m_webOptimizedToggle; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* chooseButton() const { return m_chooseButton; }

    // Escape and the window's close: Cancel before a run, nothing during one.
    void reject() override;

private:
    ExportSheet(QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent, Completion onComplete,
                std::function<void()> onCancel, ExportSheetServices services);
    void makeContent();
    void showStatus(const QString& text, std::optional<double> progress);
    void runFinished(const ExportRunSummary& summary);

    Capture m_capture;
    ExportSheetChoices m_choices;
    Completion m_onComplete;
    std::function<void()> m_onCancel;
    QPointer<QWidget> m_parentWindow;
    std::filesystem::path m_outputDir;
    ExportSheetServices m_services;
    std::unique_ptr<Prompts> m_ownPrompts;
    std::map<ExportDestination, DestinationRow*> m_rowsByDestination;
    QLabel* m_recommendation = nullptr;
    ElidedLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QCheckBox* m_webOptimizedToggle = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_chooseButton = nullptr;
    ElidedLabel* m_pathField = nullptr;
    bool m_running = false;
};

} // namespace brimlark
