// The review window's content: top bar, the split panes, the details under the video, the tab bar
// with its three tabs, the Info tab and the styling of every scroll area. Built once, when the
// controller is constructed.

#include "ReviewWindowController.h"

#include "app/captions/CaptionOverlayView.h"
#include "ReviewLabel.h"
#include "ReviewSharingHeader.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewFlippedView.h"
#include "app/controls/ReviewPillControls.h"
#include "app/controls/ReviewTagField.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "app/controls/ThinScroller.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace brimlark {

namespace {
constexpr int kRightPaneWidth = 340;
constexpr int kRightPaneMinimumWidth = 300;

const char* const kTabTitles[] = {"Actions", "Transcript & captions", "Info"};

// A view that fills its rectangle, rounded when asked; what it holds is drawn over the fill.
class FillView final : public QWidget {
public:
    FillView(QColor fill, double radius, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_radius <= 0) return painter.fillRect(rect(), m_fill);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    double m_radius;
};

void setBackground(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}


QWidget* makeVerticalHairline() {
    auto* line = new FillView(whiteAlpha(0.06), 0);
    line->setFixedWidth(1);
    return line;
}

QLabel* makeSectionLabel(const QString& text) { return reviewLabel(text, controlFont(11, QFont::DemiBold), whiteAlpha(0.55)); }

QWidget* sectionStack(const QString& title, QWidget* content, bool fullWidth = true) {
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(makeSectionLabel(title));
    stack->addWidget(content, 0, fullWidth ? Qt::Alignment() : Qt::AlignLeft);
    return section;
}

QWidget* roundedFieldWrap(QWidget* field) {
    auto* wrap = new FillView(ReviewTheme::fieldFill(), 10);
    wrap->setFixedHeight(32);
    auto* row = new QHBoxLayout(wrap);
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(field, 1, Qt::AlignVCenter);
    return wrap;
}

// Every scroll area of the window gets the thin scroller, shown only while there is more to see.
void styleAllScrollers(QWidget* root) {
    for (auto* area : root->findChildren<QAbstractScrollArea*>()) {
        ThinScroller::apply(area);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

// The tab buttons below `view`, parents before their children, in order.
QList<ReviewTabButton*> collectTabButtons(QWidget* view) {
    return view->findChildren<ReviewTabButton*>();
}
} // namespace

QWidget* ReviewWindowController::makeContent() {
    QWidget* root = m_window.get();
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground());
    root->setPalette(palette);
    root->setAutoFillBackground(true);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(makeLeftPane());
    m_splitter->addWidget(makeRightPane());
    // Resizing the window resizes the left pane first.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    column->addWidget(m_splitter, 1);
    // The top bar goes in above the panes but joins the window after them, so its close button
    // comes after the panes' controls in the Tab order: never the first stop, where a Space meant
    // for the player would close the window.
    column->insertWidget(0, reviewHairline());
    column->insertWidget(0, makeTopBar());

    // Once the split has its first size: the right pane 340 wide. Still unsized then (a window
    // never shown), the split's own division stays.
    QTimer::singleShot(0, m_splitter, [splitter = m_splitter] {
        const int width = splitter->width();
        if (width <= 0) return;
        splitter->setSizes({width - splitter->handleWidth() - kRightPaneWidth, kRightPaneWidth});
    });
    styleAllScrollers(root);
    return root;
}

QWidget* ReviewWindowController::makeTopBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 14, 0);
    row->addWidget(reviewLabel("Review recording", controlFont(10.5, QFont::DemiBold, true), whiteAlpha(0.55)), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    auto* close = new ReviewCircleGlassButton("xmark");
    close->setFixedSize(24, 24);
    close->setAccessibleName("Close");
    close->onClick = [controller = QPointer<ReviewWindowController>(this)] {
        if (controller) controller->close();
    };
    row->addWidget(close, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* ReviewWindowController::makeLeftPane() {
    auto* pane = new QWidget;
    setBackground(pane, ReviewTheme::windowBackground());
    m_leftPaneView = pane;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(14);

    // The player fills the video area; the caption overlay lies over it at the same size.
    auto* video = new FillView(Qt::black, 14);
    auto* layers = new QGridLayout(video);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(makeOrReuseVideoView(), 0, 0);
    m_captionOverlayView = new CaptionOverlayView;
    layers->addWidget(m_captionOverlayView, 0, 0);
    m_videoAreaView = video;
    column->addWidget(video, 1);
    column->addWidget(makeLeftDetails());
    return pane;
}

QWidget* ReviewWindowController::makeLeftDetails() {
    auto* document = new QWidget;
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(14);

    auto* title = new QLineEdit(QString::fromStdString(m_currentTitle));
    title->setFrame(false);
    title->setFont(controlFont(13, QFont::Normal));
    title->setStyleSheet("QLineEdit { background: transparent; color: white; border: none; }");
    title->setAttribute(Qt::WA_MacShowFocusRect, false);
    title->setCursorPosition(0);
    connect(title, &QLineEdit::textEdited, this, [this](const QString& text) { liveUpdateTitle(text); });
    connect(title, &QLineEdit::returnPressed, this, [this] { commitDetailsTitle(); });
    connect(title, &QLineEdit::editingFinished, this, [this, title] { updateTitle(title->text(), title); });
    m_detailsTitleField = title;
    stack->addWidget(sectionStack("Title", roundedFieldWrap(title)));

    auto* descriptionBox = new FillView(ReviewTheme::fieldFill(), 10);
    descriptionBox->setFixedHeight(72);
    auto* boxLayout = new QVBoxLayout(descriptionBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* description = new QPlainTextEdit;
    description->setPlainText(QString::fromStdString(m_currentDescription));
    description->setFrameShape(QFrame::NoFrame);
    description->setFont(controlFont(13, QFont::Normal));
    description->setStyleSheet("QPlainTextEdit { background: transparent; color: white; border: none; }");
    description->viewport()->setAutoFillBackground(false);
    description->document()->setDocumentMargin(8);
    description->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab goes on to the next control, as in a one-line field: a description has no use for tab
    // characters, and without this the keyboard could never leave it.
    description->setTabChangesFocus(true);
    connect(description, &QPlainTextEdit::textChanged, this,
            [this, description] { updateDescription(description->toPlainText()); });
    m_descriptionTextView = description;
    boxLayout->addWidget(description);
    stack->addWidget(sectionStack("Description", descriptionBox));

    QStringList tags;
    for (const auto& tag : m_currentTags) tags.append(QString::fromStdString(tag));
    auto* tagField = new ReviewTagField(tags);
    connect(tagField, &ReviewTagField::tagsChanged, this, [this](const QStringList& list) {
        std::vector<std::string> tags;
        for (const auto& tag : list) tags.push_back(tag.toStdString());
        updateTags(tags);
    });
    m_tagField = tagField;
    stack->addWidget(sectionStack("Tags", tagField));

    m_captionsAppliedLabel = reviewLabel("No captions applied yet", controlFont(12, QFont::Normal), whiteAlpha(0.6));
    m_captionsAppliedLabel->setWordWrap(true);
    stack->addWidget(sectionStack("Captions", m_captionsAppliedLabel));

    // As tall as its sections, whatever they hold: the video area above gives way, so no section
    // is ever cut off.
    document->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_leftDetailsView = document;
    return document;
}

QWidget* ReviewWindowController::makeRightPane() {
    auto* pane = new QWidget;
    setBackground(pane, ReviewTheme::sidebarBackground());
    pane->setMinimumWidth(kRightPaneMinimumWidth);
    m_rightPane = pane;
    auto* row = new QHBoxLayout(pane);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeVerticalHairline());
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    row->addLayout(column, 1);

    auto* tabBarRow = new QHBoxLayout;
    tabBarRow->setContentsMargins(14, 0, 14, 0);
    tabBarRow->addWidget(makeTabBar());
    column->addLayout(tabBarRow);
    m_actionsPane = makeActionsPane();
    m_transcriptPane = makeTranscriptPane();
    m_infoPane = makeInfoPane();
    for (QWidget* content : {m_actionsPane.data(), m_transcriptPane.data(), m_infoPane.data()})
        column->addWidget(content, 1);
    m_transcriptPane->hide();
    m_infoPane->hide();
    return pane;
}

QWidget* ReviewWindowController::makeTabBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(40);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    int index = 0;
    for (const char* title : kTabTitles) {
        auto* button = new ReviewTabButton(title);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        button->setSelected(index == 0);
        button->onClick = [this, index] { selectTab(index); };
        row->addWidget(button, 0, Qt::AlignVCenter);
        ++index;
    }
    row->addStretch(1);
    return bar;
}

QWidget* ReviewWindowController::makeInfoPane() {
    auto* document = new ReviewFlippedView;
    document->column()->setContentsMargins(18, 14, 18, 18);
    document->column()->setSpacing(18);
    m_infoLabel = reviewLabel(infoMetadataText(), controlFont(12, QFont::Normal), whiteAlpha(0.7));
    m_infoLabel->setWordWrap(true);
    keepWrappedLabelHeight(m_infoLabel);
    document->column()->addWidget(sectionStack("Details", m_infoLabel));
    return reviewDocumentScrollArea(document);
}

QWidget* reviewHairline() {
    auto* line = new FillView(whiteAlpha(0.06), 0);
    line->setFixedHeight(1);
    return line;
}

QScrollArea* reviewDocumentScrollArea(QWidget* document) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    document->setAutoFillBackground(false);
    area->setWidget(document);
    return area;
}

void ReviewWindowController::selectTab(int index) {
    m_selectedTabIndex = index;
    if (m_actionsPane) m_actionsPane->setVisible(index == 0);
    if (m_transcriptPane) m_transcriptPane->setVisible(index == 1);
    if (m_infoPane) m_infoPane->setVisible(index == 2);
    if (m_window) {
        const auto buttons = collectTabButtons(m_window.get());
        for (int i = 0; i < buttons.size(); ++i) buttons[i]->setSelected(i == index);
    }
    // The transcript tab always shows the side file's current content when it is opened.
    if (index == 1) {
        applyTranscript(readStoredTranscript());
        rebuildTranscriptRows(m_transcriptSearchField ? m_transcriptSearchField->text() : QString());
    }
}

} // namespace brimlark
