/*
 * Builds the sidebar beside a recording: transcript lines, a grid of AI action buttons, a field
 * for a custom request and a short-lived status line. The constructor creates the fixed widgets
 * once, while the transcript rows are thrown away and rebuilt whenever segments are set. Clicks
 * and Return go through small private handlers that check the input and then call whichever
 * callbacks are set. Rows refer to segments by index, so the rows and the stored segments have to
 * change together.
 */
#include "TranscriptSidebarView.h"

#include "app/controls/PlainLabel.h"
#include "app/controls/Theme.h"
#include "app/editors/EditorWindowLayout.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimlark {

namespace {

constexpr int kInset = 12;
constexpr int kRowPadding = 3;  // around a line's text, inside its hover background

QColor controlBackground() { return QColor(0x1e, 0x1e, 0x1e); }
QColor secondaryLabel() { return whiteAlpha(0.55); }

// One transcript line: a borderless button whose plain-text title wraps by words.
class TranscriptLineButton final : public QAbstractButton {
public:
    TranscriptLineButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setAccessibleName(title);
        setFont(controlFont(11, QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Layouts ask for a height that depends on the width only when the policy says so. Without
        // this flag a long line would get the height of a single one.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Measures with the same padding, font and text flags that paintEvent draws with. Changing one
    // without the other would clip the last line or leave a gap.
    int heightForWidth(int width) const override { return textBounds(width).height() + 2 * kRowPadding; }
    QSize sizeHint() const override {
        const QSize oneLine = fontMetrics().size(Qt::TextSingleLine, text());
        return {oneLine.width() + 2 * kRowPadding, oneLine.height() + 2 * kRowPadding};
    }
    // A minimum width of 0 lets the column squeeze the row until its text wraps. A wider minimum
    // could push the text past the edge, where no horizontal scroll bar is available.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height() + 2 * kRowPadding}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // WA_Hover, set in the constructor, triggers the repaint on entering and leaving that this
        // test relies on.
        if (underMouse() || isDown()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(whiteAlpha(isDown() ? 0.12 : 0.06));
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }

private:
    QRect textBounds(int width) const {
        // The box is far taller than a transcript line needs, so only the width limits the text. A
        // width of 4 would leave -2 after padding, and the max raises that to 1.
        return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * kRowPadding), 1 << 20),
                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

QScrollArea* plainScrollArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The inner widget follows the viewport's width, which is what makes the transcript lines wrap
    // and the button columns share the space.
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace

QColor TranscriptSidebarView::toneColor(AskStatusTone tone) {
    switch (tone) {
    case AskStatusTone::success: return QColor(48, 209, 88);
    case AskStatusTone::error: return QColor(255, 69, 58);
    // Neutral leaves the switch and shares the final return with values outside the enum, so a
    // colour always comes back.
    case AskStatusTone::neutral: break;
    }
    return secondaryLabel();
}

TranscriptSidebarView::TranscriptSidebarView(SurfaceClock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    assertMainThread();
    setFixedWidth(static_cast<int>(kEditorSidebarWidth));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, controlBackground());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(0);
    // The column itself has no side margins, so the two scroll areas span the full width and set
    // their own inner margins. Everything else gets its side space from this helper.
    const auto inset = [&](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(kInset, 0, kInset, 0);
        row->addWidget(widget);
        column->addLayout(row);
    };

    inset(plainLabel(QStringLiteral("Transcript"), controlFont(13, QFont::DemiBold), Qt::white, this));
    column->addSpacing(2);
    statusLabel_ = plainLabel(QStringLiteral("Loading…"), controlFont(11, QFont::Normal), secondaryLabel(), this);
    inset(statusLabel_);
    column->addSpacing(6);

    scrollView_ = plainScrollArea(this);
    scrollView_->setMinimumHeight(180);
    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    segmentsStack_ = new QVBoxLayout(document);
    segmentsStack_->setContentsMargins(12, 8, 12, 8);
    segmentsStack_->setSpacing(4);
    segmentsStack_->addStretch(1);  // lines stay at the top; an aligned stack would cut wrapped lines to one
    scrollView_->setWidget(document);
    column->addWidget(scrollView_, 1);
    column->addSpacing(6);

    auto* separator = new QFrame(this);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, whiteAlpha(0.1));
    separator->setPalette(line);
    inset(separator);
    column->addSpacing(8);

    inset(plainLabel(QStringLiteral("AI actions"), controlFont(12, QFont::DemiBold), Qt::white, this));
    column->addSpacing(4);

    templatesScroll_ = plainScrollArea(this);
    templatesScroll_->setFixedHeight(200);
    auto* gridDocument = new QWidget;
    templatesGrid_ = new QGridLayout(gridDocument);
    templatesGrid_->setContentsMargins(kInset, 6, kInset, 6);
    templatesGrid_->setHorizontalSpacing(6);
    templatesGrid_->setVerticalSpacing(6);
    const auto& catalogue = AIActionTemplates::all();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const AIActionTemplate& action = catalogue[i];
        auto* button = new QPushButton(QString::fromStdString(action.shortLabel), gridDocument);
        // The object name carries the template's id: the click handler passes it on, and
        // templateButton searches by it.
        button->setObjectName(QString::fromStdString(action.id));
        button->setToolTip(QString::fromStdString(action.description));
        button->setFont(controlFont(11, QFont::Medium));
        // In a QDialog, Return can press an auto-default button, and here Return belongs to the
        // custom input field.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, id = button->objectName()] { templateButtonClicked(id); });
        // Fills two columns row by row: index 5 goes to row 2, column 1.
        templatesGrid_->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    // With an odd number of templates an empty widget takes the last cell. It isn't a QPushButton,
    // so templateButton passes over it.
    if (catalogue.size() % 2) templatesGrid_->addWidget(new QWidget(gridDocument), int(catalogue.size() / 2), 1);
    templatesGrid_->setColumnStretch(0, 1);
    templatesGrid_->setColumnStretch(1, 1);
    templatesScroll_->setWidget(gridDocument);
    column->addWidget(templatesScroll_);
    column->addSpacing(6);

    customInput_ = new QLineEdit(this);
    customInput_->setPlaceholderText(QStringLiteral("Custom output, then press Return"));
    customInput_->setFont(controlFont(12, QFont::Normal));
    connect(customInput_, &QLineEdit::returnPressed, this, &TranscriptSidebarView::customInputCommitted);
    inset(customInput_);
    column->addSpacing(4);

    askStatus_ = plainLabel(QString(), controlFont(11, QFont::Normal), toneColor(AskStatusTone::neutral), this);
    // Reserves one line of height even while the text is empty, so the widgets above don't move
    // when a message comes or goes.
    askStatus_->setMinimumHeight(askStatus_->fontMetrics().height());
    inset(askStatus_);
}

TranscriptSidebarView::~TranscriptSidebarView() = default;

void TranscriptSidebarView::setSegments(const std::vector<TranscriptSegment>& segments) {
    assertMainThread();
    // segmentRows returns its own list, so deleting rows doesn't disturb the loop. A deleted
    // widget also leaves its layout, which leaves just the stretch behind.
    for (QAbstractButton* row : segmentRows()) delete row;
    segments_ = segments;
    QWidget* document = scrollView_->widget();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const TranscriptSegment& segment = segments_[i];
        const QString title = QStringLiteral("[") + QString::fromStdString(TranscriptSegment::format(segment.start)) +
                              QStringLiteral("]  ") + QString::fromStdString(segment.text);
        auto* row = new TranscriptLineButton(title, document);
        // Captures the index, not the segment. It stays valid because the old rows are gone before
        // segments_ is replaced.
        connect(row, &QAbstractButton::clicked, this, [this, index = static_cast<int>(i)] { segmentRowClicked(index); });
        // The stretch has to remain the last item. With three rows present the count is 4, so the
        // new row goes in at 3, just before it.
        segmentsStack_->insertWidget(segmentsStack_->count() - 1, row);
    }
}

std::vector<QAbstractButton*> TranscriptSidebarView::segmentRows() const {
    std::vector<QAbstractButton*> rows;
    // The stretch is a layout item without a widget, so the cast gives null and it is left out.
    for (int i = 0; i < segmentsStack_->count(); ++i)
        if (auto* row = qobject_cast<QAbstractButton*>(segmentsStack_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

QPushButton* TranscriptSidebarView::templateButton(const QString& id) const {
    for (int i = 0; i < templatesGrid_->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(templatesGrid_->itemAt(i)->widget());
        if (button && button->objectName() == id) return button;
    }
    return nullptr;
}

void TranscriptSidebarView::setStatus(const QString& text) { statusLabel_->setText(text); }

void TranscriptSidebarView::setAskStatus(const QString& text, AskStatusTone tone) {
    assertMainThread();
    askStatus_->setText(text);
    askTone_ = tone;
    setTextColour(askStatus_, toneColor(tone));
    // Replacing the handle cancels the pending reset of an earlier message.
    askStatusReset_ = clock_.start(askStatusSeconds, false, [this] {
        askStatus_->clear();
        askTone_ = AskStatusTone::neutral;
        setTextColour(askStatus_, toneColor(AskStatusTone::neutral));
    });
}

void TranscriptSidebarView::templateButtonClicked(const QString& id) {
    // The id is looked up again on each click, and one the catalogue doesn't know is ignored.
    const AIActionTemplate* action = AIActionTemplates::find(id.toStdString());
    if (action && onTemplateClicked) onTemplateClicked(*action);
}

void TranscriptSidebarView::customInputCommitted() {
    // Input made only of spaces trims to nothing and is not reported. The field itself keeps what
    // was typed.
    const std::string request = QString(customInput_->text()).trimmed().toStdString();
    if (!request.empty() && onCustomPromptCommitted) onCustomPromptCommitted(request);
}

void TranscriptSidebarView::segmentRowClicked(int index) {
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (index >= 0 && static_cast<std::size_t>(index) < segments_.size() && onSegmentClicked)
        onSegmentClicked(segments_[static_cast<std::size_t>(index)]);
}

} // namespace brimlark
