#include "ReviewReportCard.h"

#include "ReviewLabel.h"
#include "ReviewSpinner.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {
const char* const kSeverityTitles[] = {"Low", "Medium", "High", "Critical", "Unknown"};

QString capitalised(const std::string& text) {
    QString result = QString::fromStdString(text);
    if (!result.isEmpty()) result[0] = result[0].toUpper();
    return result;
}

// The system green of the "Copied" look.
QColor copiedGreen() { return QColor(52, 199, 89); }

QLabel* noteLabel(const QString& text, const QColor& color) {
    return reviewWrappingLabel(text, controlFont(11.5, QFont::Normal), color);
}

void fillRounded(QWidget* view, double radius, const QColor& fill, const std::optional<QColor>& border = {}) {
    QPainter painter(view);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(view->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    if (border) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(shape);
    }
}

// A multi-line plain text view as tall as its text, never less than `minimum`.
void keepTextHeight(QPlainTextEdit* view, int minimum) {
    const auto fit = [view, minimum] {
        const QTextDocument* document = view->document();
        const int lines = document->documentLayout()->documentSize().height();  // in lines for a plain text edit
        const int lineHeight = view->fontMetrics().lineSpacing();
        view->setFixedHeight(std::max(minimum, lines * lineHeight + 2 * int(document->documentMargin()) + 4));
    };
    QObject::connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, view, fit);
    fit();
}
} // namespace

// ---- IssueTitleField ------------------------------------------------------------------------------

IssueTitleField::IssueTitleField(QWidget* parent) : QPlainTextEdit(parent) {
    // Its height comes from heightForWidth at the width it is given; the hints name one line.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(this, &QPlainTextEdit::textChanged, this, &QWidget::updateGeometry);
}

int IssueTitleField::heightForWidth(int width) const {
    const int margins = 2 * frameWidth() + 2 * static_cast<int>(std::ceil(document()->documentMargin()));
    // A little narrower than the text area, so the count of lines is never short of the one drawn.
    const int textWidth = std::max(1, width - margins - 2);
    const QString text = toPlainText().isEmpty() ? placeholderText() : toPlainText();
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, textWidth, 1 << 20),
                                                 Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return std::max(box.height(), fontMetrics().lineSpacing()) + margins + 4;
}

QSize IssueTitleField::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), heightForWidth(QWIDGETSIZE_MAX)};
}

QSize IssueTitleField::minimumSizeHint() const { return {60, heightForWidth(QWIDGETSIZE_MAX)}; }

void IssueTitleField::keyPressEvent(QKeyEvent* event) {
    // One line of text however it wraps: Return ends the edit instead of breaking the line.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void IssueTitleField::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    insertPlainText(source->text().replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// ---- IssueView ---------------------------------------------------------------------------------------

IssueView::IssueView(BugReportIssue issue, std::function<void(const BugReportIssue&)> onCopy, QWidget* parent)
    : QWidget(parent), m_original(std::move(issue)), m_onCopy(std::move(onCopy)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 9, 10, 10);
    column->setSpacing(0);

    // A title wraps within the card and the field grows with it, so a long one is read whole.
    m_titleField = new IssueTitleField;
    m_titleField->setPlainText(QString::fromStdString(m_original.title));
    m_titleField->setPlaceholderText(QStringLiteral("Issue title"));
    m_titleField->setFrameShape(QFrame::NoFrame);
    m_titleField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleField->setFont(controlFont(13, QFont::DemiBold));
    m_titleField->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; border: none; }"));
    m_titleField->viewport()->setAutoFillBackground(false);
    m_titleField->document()->setDocumentMargin(2);
    m_titleField->setAccessibleName(QStringLiteral("Issue title"));

    m_severityPopup = new QComboBox;
    for (const char* title : kSeverityTitles) m_severityPopup->addItem(QString::fromLatin1(title));
    m_severityPopup->setCurrentIndex(m_severityPopup->findText(capitalised(m_original.severity)));
    m_severityPopup->setFont(controlFont(11, QFont::Medium));
    m_severityPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_severityPopup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_severityPopup->setAccessibleName(QStringLiteral("Severity"));

    m_copyButton = new QPushButton(QStringLiteral("Copy"));
    m_copyButton->setFont(controlFont(11, QFont::Normal));
    m_copyButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A small button: the title field keeps the room.
    m_copyButton->setFixedWidth(m_copyButton->fontMetrics().horizontalAdvance(m_copyButton->text()) + 20);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyTapped(); });

    // The title across the card's whole width (beside the pop-up and the button a long one was
    // left a sliver), the severity and the copy button on the row below it.
    column->addWidget(m_titleField);  // no alignment: an aligned item would not get its wrapped height
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addStretch(1);
    header->addWidget(m_severityPopup, 0, Qt::AlignVCenter);
    header->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    column->addSpacing(2);
    column->addLayout(header);
    column->addSpacing(4);

    m_summaryView = new QPlainTextEdit;
    m_summaryView->setPlainText(QString::fromStdString(m_original.summary));
    m_summaryView->setFrameShape(QFrame::NoFrame);
    m_summaryView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summaryView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summaryView->setFont(controlFont(12, QFont::Normal));
    m_summaryView->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255, 255, 255, 230); border: none; }"));
    m_summaryView->viewport()->setAutoFillBackground(false);
    m_summaryView->document()->setDocumentMargin(2);
    m_summaryView->setAccessibleName(QStringLiteral("Summary"));
    m_summaryView->setTabChangesFocus(true);  // Tab moves on, never types a tab character
    keepTextHeight(m_summaryView, 34);
    column->addWidget(m_summaryView);
    column->addSpacing(6);

    auto* details = new QVBoxLayout;
    details->setSpacing(6);
    QStringList steps;
    for (std::size_t i = 0; i < m_original.stepsToReproduce.size(); ++i)
        steps << QStringLiteral("%1. %2").arg(i + 1).arg(QString::fromStdString(m_original.stepsToReproduce[i]));
    const std::pair<const char*, QString> sections[] = {
        {"Steps to reproduce", steps.join(QLatin1Char('\n'))},
        {"Expected", QString::fromStdString(m_original.expected)},
        {"Actual", QString::fromStdString(m_original.actual)},
        {"Evidence", QString::fromStdString(m_original.evidence)},
    };
    for (const auto& [heading, body] : sections) {
        if (body.isEmpty()) continue;
        details->addWidget(reviewLabel(QString::fromLatin1(heading).toUpper(), controlFont(9.5, QFont::Bold), whiteAlpha(0.45)));
        details->addWidget(reviewWrappingLabel(body, controlFont(12, QFont::Normal), whiteAlpha(0.85)));
    }
    column->addLayout(details);
}

BugReportIssue IssueView::edited() const {
    BugReportIssue issue = m_original;
    issue.title = m_titleField->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed().toStdString();
    issue.summary = m_summaryView->toPlainText().trimmed().toStdString();
    const QString severity = m_severityPopup->currentIndex() >= 0 ? m_severityPopup->currentText()
                                                                  : QString::fromStdString(m_original.severity);
    issue.severity = severity.toLower().toStdString();
    return issue;
}

void IssueView::copyTapped() {
    if (m_onCopy) m_onCopy(edited());
}

void IssueView::paintEvent(QPaintEvent*) { fillRounded(this, 9, whiteAlpha(0.05)); }

// ---- ReviewReportCard ----------------------------------------------------------------------------------

ReviewReportCard::ReviewReportCard(ReviewReportKind kind, std::optional<SystemInfo> systemInfo,
                                   std::function<void(const std::string&)> onCopy, SurfaceClock& clock, QWidget* parent)
    : QWidget(parent),
      m_kind(std::move(kind)),
      m_accent(m_kind.accent()),
      m_systemInfo(std::move(systemInfo)),
      m_onCopy(std::move(onCopy)),
      m_clock(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(0);

    m_badge = reviewLabel(QString::fromStdString(m_kind.badgeText()), controlFont(9.5, QFont::Bold), m_accent);
    m_status = reviewLabel({}, controlFont(13, QFont::DemiBold), Qt::white);
    // One line, cut at the end when the card is narrow.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_spinner = new ReviewSpinner(16);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    statusRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(2, 2, 0, 0);
    header->setSpacing(2);
    header->addWidget(m_badge);
    header->addLayout(statusRow);

    m_copyButton = new QPushButton;
    m_copyButton->setFlat(true);
    m_copyButton->setFixedSize(24, 22);
    m_copyButton->setIconSize(QSize(14, 14));
    m_copyButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_copyButton->hide();
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyResult(); });
    showCopyLook();

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addLayout(header, 1);
    top->addWidget(m_copyButton, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(10);

    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    column->addLayout(m_body);
    apply(ReviewReportState::loading());
}

ReviewReportCard::~ReviewReportCard() = default;

void ReviewReportCard::paintEvent(QPaintEvent*) {
    fillRounded(this, 12, withAlpha(m_accent, 0.1), withAlpha(m_accent, 0.32));
}

QList<QWidget*> ReviewReportCard::bodyViews() const {
    QList<QWidget*> views;
    for (int i = 0; i < m_body->count(); ++i)
        if (QWidget* view = m_body->itemAt(i)->widget()) views.append(view);
    return views;
}

TechnicalDetails ReviewReportCard::technicalDetails() const {
    if (m_kind.which != ReviewReportKind::Case::bugReport || !m_systemInfo) return {};
    return m_systemInfo->orderedFields();
}

std::vector<BugReportIssue> ReviewReportCard::currentIssues() const {
    std::vector<BugReportIssue> issues;
    for (const auto& view : m_issueViews)
        if (view) issues.push_back(view->edited());
    return issues;
}

std::string ReviewReportCard::currentCopyText() const {
    return reportCopyText(m_lastMarkdown, currentIssues(), technicalDetails());
}

void ReviewReportCard::apply(const ReviewReportState& state) {
    m_state = state;
    m_issueViews.clear();
    m_lastMarkdown.clear();
    while (QLayoutItem* item = m_body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_disclosureButton = nullptr;
    m_techGrid = nullptr;

    using Case = ReviewReportState::Case;
    m_spinner->setRunning(state.which == Case::loading);
    m_status->setText(reportStatusLine(m_kind, state));
    switch (state.which) {
    case Case::loading: break;
    case Case::loaded:
        if (state.issues.empty()) {
            m_body->addWidget(noteLabel(QStringLiteral("Nothing in this recording looked like a problem to report. Try "
                                                       "Summarize for a recap, or re-record describing the issue. The "
                                                       "technical details below are still attached."),
                                        whiteAlpha(0.6)));
            break;
        }
        for (const BugReportIssue& issue : state.issues) {
            auto* view = new IssueView(issue, [card = QPointer<ReviewReportCard>(this)](const BugReportIssue& edited) {
                if (!card) return;
                const std::string text = edited.markdown(card->technicalDetails());
                if (card->m_onCopy) card->m_onCopy(text);
            });
            m_body->addWidget(view);
            m_issueViews.emplace_back(view);
        }
        break;
    case Case::markdown: {
        const QString trimmed = QString::fromStdString(state.text).trimmed();
        if (trimmed.isEmpty()) {
            m_body->addWidget(noteLabel(QStringLiteral("The transcript didn’t contain enough to summarize."), whiteAlpha(0.6)));
            break;
        }
        for (const ReportTextLine& line : renderReportText(trimmed)) {
            if (line.kind == ReportTextLine::Kind::section) {
                QLabel* label = reviewLabel(line.text, controlFont(10, QFont::Bold), m_accent);
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                m_body->addWidget(label);
            } else {
                m_body->addWidget(reviewWrappingLabel(line.text, controlFont(12, QFont::Normal), whiteAlpha(0.88)));
            }
        }
        m_lastMarkdown = trimmed.toStdString();
        break;
    }
    case Case::message: m_body->addWidget(noteLabel(QString::fromStdString(state.text), whiteAlpha(0.6))); break;
    case Case::failed: m_body->addWidget(noteLabel(QString::fromStdString(state.text), m_accent)); break;
    }
    if (m_kind.which == ReviewReportKind::Case::bugReport) m_body->addWidget(makeTechnicalDetails());

    ++m_copyResetToken;
    showCopyLook();
    m_copyButton->setVisible(!currentCopyText().empty());
}

QWidget* ReviewReportCard::makeTechnicalDetails() {
    const TechnicalDetails fields = technicalDetails();
    auto* container = new QWidget;
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* button = new QPushButton(technicalDetailsTitle(m_techExpanded, fields.size()));
    button->setFlat(true);
    button->setFont(controlFont(11.5, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgba(255, 255, "
                                         "255, 179); text-align: left; padding: 0 0 0 2px; }"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(button, &QPushButton::clicked, this, [this] { toggleTech(); });
    column->addWidget(button, 0, Qt::AlignLeft);
    m_disclosureButton = button;

    auto* grid = new QWidget;
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(4, 0, 4, 0);
    rows->setSpacing(3);
    if (fields.empty())
        rows->addWidget(noteLabel(QStringLiteral("No technical details were captured."), whiteAlpha(0.5)));
    for (const auto& [label, value] : fields) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* name = reviewLabel(QString::fromStdString(label), controlFont(11, QFont::Medium), whiteAlpha(0.55));
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        name->setFixedWidth(92);
        QLabel* shown = reviewLabel(QString::fromStdString(value), controlFont(11, QFont::Normal), whiteAlpha(0.85));
        shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name);
        row->addWidget(shown, 1);
        rows->addLayout(row);
    }
    grid->setVisible(m_techExpanded);
    column->addWidget(grid);
    m_techGrid = grid;
    return container;
}

void ReviewReportCard::toggleTech() {
    m_techExpanded = !m_techExpanded;
    if (m_techGrid) m_techGrid->setVisible(m_techExpanded);
    if (m_disclosureButton) m_disclosureButton->setText(technicalDetailsTitle(m_techExpanded, technicalDetails().size()));
}

void ReviewReportCard::showCopyLook() {
    m_copyButton->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.on.doc"), {14, 14}, whiteAlpha(0.6), 2.0)));
    m_copyButton->setAccessibleName(QStringLiteral("Copy"));
    m_copyButton->setToolTip(QStringLiteral("Copy"));
}

void ReviewReportCard::showCopiedLook() {
    m_copyButton->setIcon(QIcon(symbolPixmap(QStringLiteral("checkmark"), {14, 14}, copiedGreen(), 2.0)));
    m_copyButton->setAccessibleName(QStringLiteral("Copied"));
    m_copyButton->setToolTip(QStringLiteral("Copied"));
}

void ReviewReportCard::copyResult() {
    const std::string text = currentCopyText();
    if (text.empty()) return;
    if (m_onCopy) m_onCopy(text);
    const int token = ++m_copyResetToken;
    showCopiedLook();
    // The timer is the card's: a card that is gone is never called. A later copy or apply changes
    // the token, so this reset then does nothing.
    m_copyReset = m_clock.start(kCopiedSeconds, false, [this, token] {
        if (m_copyResetToken == token) showCopyLook();
    });
}

} // namespace brimlark
