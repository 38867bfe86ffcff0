#pragma once
// One AI action run in the review window's Actions tab: its badge, a status line with a spinner,
// and the result (editable bug-report issues, rendered Markdown, or a note), with a copy button and,
// on bug-report cards, the capture's technical details behind a disclosure button. Every text is
// plain: AI output reaches the screen only through renderReportText, as plain-text labels.
// Main thread only.

#include "ReviewReport.h"
#include "app/core/SystemInfo.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brimlark {

class ReviewSpinner;
class SurfaceClock;
class SurfaceTimer;

// The issue's title: plain text on one logical line that wraps within the card.
class IssueTitleField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit IssueTitleField(QWidget* parent = nullptr);
    // Pasted text with its line breaks made spaces.
    void insertFromMimeData(const QMimeData* source) override;
    // As tall as the title's lines at `width` (the placeholder's when empty).
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// One issue of a bug report: its title, severity and summary can be edited; the rest is shown.
class IssueView final : public QWidget {
    Q_OBJECT
public:
    IssueView(BugReportIssue issue, std::function<void(const BugReportIssue&)> onCopy, QWidget* parent = nullptr);

    // The issue with the user's edits: title and summary trimmed, the chosen severity lower-cased.
    BugReportIssue edited() const;
    // The "Copy" button: the handler with edited().
    void copyTapped();

    IssueTitleField* titleField() const { return m_titleField; }
    QComboBox* severityPopup() const { return m_severityPopup; }
    QPlainTextEdit* summaryView() const { return m_summaryView; }
    QPushButton* copyButton() const { return m_copyButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IssueTitleField* m_titleField;
    QComboBox* m_severityPopup;
    QPlainTextEdit* m_summaryView;
    QPushButton* m_copyButton;
    BugReportIssue m_original;
    std::function<void(const BugReportIssue&)> m_onCopy;
};

class ReviewReportCard final : public QWidget {
    Q_OBJECT
public:
    // How long the copy button shows "Copied".
    static constexpr double kCopiedSeconds = 1.6;

    // Starts in `loading`. `clock` times the copy button's return to its copy look.
    ReviewReportCard(ReviewReportKind kind, std::optional<SystemInfo> systemInfo,
                     std::function<void(const std::string&)> onCopy, SurfaceClock& clock, QWidget* parent = nullptr);
    ~ReviewReportCard() override;

    // Replaces the status line and the body; edits in the issue views are lost.
    void apply(const ReviewReportState& state);

    const ReviewReportKind& kind() const { return m_kind; }
    const ReviewReportState& state() const { return m_state; }
    // What the copy button copies; empty when there is nothing.
    std::string currentCopyText() const;
    // The issues as edited, in order.
    std::vector<BugReportIssue> currentIssues() const;
    // The snapshot's fields on a bug-report card with a snapshot; none otherwise.
    TechnicalDetails technicalDetails() const;
    bool hasSnapshot() const { return m_systemInfo.has_value(); }

    void copyResult();
    void toggleTech();

    const std::vector<QPointer<IssueView>>& issueViews() const { return m_issueViews; }
    bool techExpanded() const { return m_techExpanded; }
    QLabel* badgeLabel() const { return m_badge; }
    QLabel* statusLabel() const { return m_status; }
    ReviewSpinner* spinner() const { return m_spinner; }
    QPushButton* copyButton() const { return m_copyButton; }
    // The body's views, top first (the technical details section last on a bug-report card).
    QList<QWidget*> bodyViews() const;
    QPushButton* disclosureButton() const { return m_disclosureButton; }
    QWidget* techGrid() const { return m_techGrid; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showCopyLook();
    void showCopiedLook();
    QWidget* makeTechnicalDetails();

    ReviewReportKind m_kind;
    QColor m_accent;
    std::optional<SystemInfo> m_systemInfo;
    std::function<void(const std::string&)> m_onCopy;
    SurfaceClock& m_clock;
    ReviewReportState m_state;
    QLabel* m_badge;
    QLabel* m_status;
    ReviewSpinner* m_spinner;
    QPushButton* m_copyButton;
    QVBoxLayout* m_body;
    std::vector<QPointer<IssueView>> m_issueViews;
    int m_copyResetToken = 0;
    std::unique_ptr<SurfaceTimer> m_copyReset;
    bool m_techExpanded = false;
    std::string m_lastMarkdown;
    QPointer<QPushButton> m_disclosureButton;
    QPointer<QWidget> m_techGrid;
};

} // namespace brimlark
