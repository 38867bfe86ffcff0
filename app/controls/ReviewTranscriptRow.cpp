/*
 * Shows one transcript line as a timestamp, a wrapping text body and a delete button, and lets the
 * text be edited in place when an edit handler is given. An event filter on the body turns focus
 * changes and the Return, Enter and Escape keys into the start and end of an edit. Ending one
 * trims the text, compares it with the last committed version and calls the edit or delete handler
 * only on a real change. Hover and editing state live in one look value that goes through
 * setLook(), while text and width changes go through layoutPieces(). Handlers may destroy the row,
 * so they are called last.
 */
#include "ReviewTranscriptRow.h"

#include "ReviewTheme.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace brimlark {

namespace {

constexpr int timestampLeft = 8;
constexpr int timestampWidth = 52;
constexpr int bodyGap = 8;
constexpr int bodyTop = 6;
constexpr int bodyBottom = 8;
constexpr int deleteSize = 16;
constexpr int deleteRight = 8;
constexpr int deleteTop = 7;
constexpr int deleteGap = 4;
// Room around the text for the editing highlight; the text itself starts at the body's edge.
constexpr double textMargin = 2;

QFont bodyFont() { return controlFont(13, QFont::Normal); }

int bodyLeft() { return timestampLeft + timestampWidth + bodyGap; }
// The body starts at 8 + 52 + 8 = 68 and leaves 28 for the button and its gaps, so a row of 400
// gives 304. The floor of 1 matters because a negative text width would switch wrapping off in the
// document.
int bodyWidthFor(int rowWidth) { return std::max(1, rowWidth - deleteRight - deleteSize - deleteGap - bodyLeft()); }

// The image-only "delete line" button: the symbol in white at alpha 0.5.
class DeleteLineButton final : public AccessibleActionControl {
public:
    DeleteLineButton(std::function<void()> onPress, QWidget* parent)
        : AccessibleActionControl(parent), m_onPress(std::move(onPress)) {
        setFixedSize(deleteSize, deleteSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QObject::tr("Delete line"));
        setToolTip(QObject::tr("Delete this line"));
    }
    // Called without a check, so the button has to be built with a callable action; the row passes
    // a lambda that does its own checks.
    void activate() override { m_onPress(); }

protected:
    void paintControl(QPainter& painter) override {
        const QPixmap icon = symbolPixmap("xmark.circle.fill", size(), whiteAlpha(0.5), devicePixelRatioF());
        if (!icon.isNull()) painter.drawPixmap(QPointF(0, 0), icon);
    }
    // Taking the press makes the release come here too.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Letting go outside the button cancels the deletion.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    }

private:
    std::function<void()> m_onPress;
};

} // namespace

QColor ReviewTranscriptRowLook::background() const { return hovering ? whiteAlpha(0.08) : QColor(Qt::transparent); }
QColor ReviewTranscriptRowLook::fieldFill() const { return editing ? whiteAlpha(0.06) : QColor(Qt::transparent); }
QColor ReviewTranscriptRowLook::fieldBorder() const {
    return editing ? ReviewTheme::accent() : QColor(Qt::transparent);
}

ReviewTranscriptRow::ReviewTranscriptRow(const QString& timestamp, const QString& text,
                                         std::function<void(const QString&)> onEdit, std::function<void()> onDelete,
                                         std::function<void()> onClick, QWidget* parent)
    : AccessibleActionControl(parent), m_onEdit(std::move(onEdit)), m_onDelete(std::move(onDelete)),
      m_onClick(std::move(onClick)), m_committedText(text) {
    // Without a delete handler the look is marked as not deletable, and the look decides whether
    // the button shows.
    m_look.deletable = static_cast<bool>(m_onDelete);
    setAccessibleName(timestamp + " " + text);

    m_timestamp = new QLabel(timestamp, this);
    m_timestamp->setTextFormat(Qt::PlainText);
    QFont digits = controlFont(12, QFont::Medium, true);
    m_timestamp->setFont(digits);
    QPalette timestampPalette = m_timestamp->palette();
    timestampPalette.setColor(QPalette::WindowText, ReviewTheme::accent());
    m_timestamp->setPalette(timestampPalette);

    m_body = new QTextEdit(this);
    m_body->setAcceptRichText(false);
    m_body->setTabChangesFocus(true);  // Tab moves on, never types a tab character
    m_body->setPlainText(text);
    m_body->setFont(bodyFont());
    m_body->document()->setDocumentMargin(textMargin);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body is always given the full height of its text, so there is nothing to scroll.
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setLineWrapMode(QTextEdit::WidgetWidth);
    m_body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The viewport stays unpainted so that the hover and editing fills drawn by the row show
    // through.
    m_body->viewport()->setAutoFillBackground(false);
    QPalette bodyPalette = m_body->palette();
    bodyPalette.setColor(QPalette::Base, Qt::transparent);
    bodyPalette.setColor(QPalette::Text, Qt::white);
    m_body->setPalette(bodyPalette);
    if (m_onEdit) {
        m_body->setTextInteractionFlags(Qt::TextEditorInteraction);
        m_body->setToolTip(tr("Click to edit · Return to save"));
        // The filter sees focus and key events before the editor does, which lets Return be caught
        // before it becomes a line break.
        m_body->installEventFilter(this);
    } else {
        m_body->setReadOnly(true);
        m_body->setTextInteractionFlags(Qt::NoTextInteraction);
        m_body->setFocusPolicy(Qt::NoFocus);
        // A read-only sentence is part of the row: clicks on it are row clicks.
        m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Connected after the starting text is set: the slot calls layoutPieces(), which uses the
    // delete button, and that does not exist yet at that point.
    connect(m_body, &QTextEdit::textChanged, this, [this] {
        updateGeometry();
        layoutPieces(width());
    });

    const QPointer<ReviewTranscriptRow> self(this);
    m_deleteButton = new DeleteLineButton(
        [self] {
            if (self && self->m_onDelete) self->m_onDelete();
        },
        this);
    m_deleteButton->hide();

    // Applies the starting look, including the button's visibility, now that the button exists.
    setLook(m_look);
    layoutPieces(width());
}

QString ReviewTranscriptRow::text() const { return m_body->toPlainText(); }

void ReviewTranscriptRow::activate() {
    if (m_onClick) m_onClick();
}

int ReviewTranscriptRow::bodyHeight(int bodyWidth) const {
    // Measures in a separate document, so asking for the height at some other width does not
    // rewrap the text being edited. The font and margin have to match those of the body, or the
    // row would cut off text or leave a gap.
    QTextDocument document;
    document.setDefaultFont(bodyFont());
    document.setDocumentMargin(textMargin);
    document.setPlainText(m_body->toPlainText());
    document.setTextWidth(bodyWidth);
    return static_cast<int>(std::ceil(document.size().height()));
}

int ReviewTranscriptRow::heightForWidth(int width) const {
    return bodyTop + bodyHeight(bodyWidthFor(width)) + bodyBottom;
}

QSize ReviewTranscriptRow::sizeHint() const {
    // The sentence's preferred wrapping width is 200.
    const int width = bodyLeft() + 200 + deleteGap + deleteSize + deleteRight;
    return {width, heightForWidth(width)};
}

QSize ReviewTranscriptRow::minimumSizeHint() const { return {bodyLeft() + deleteGap + deleteSize + deleteRight, 0}; }

void ReviewTranscriptRow::layoutPieces(int width) {
    const int bodyWidth = bodyWidthFor(width);
    // The document margin is added to the top, so the timestamp starts level with the first line
    // of text.
    m_timestamp->setGeometry(timestampLeft, bodyTop + static_cast<int>(textMargin), timestampWidth,
                             m_timestamp->sizeHint().height());
    m_body->setGeometry(bodyLeft(), bodyTop, bodyWidth, bodyHeight(bodyWidth));
    m_deleteButton->move(width - deleteRight - deleteSize, deleteTop);
    update();
}

void ReviewTranscriptRow::resizeEvent(QResizeEvent* event) {
    AccessibleActionControl::resizeEvent(event);
    layoutPieces(width());
}

// Changes of look go through here so that the button's visibility and the painted background stay
// in step.
void ReviewTranscriptRow::setLook(ReviewTranscriptRowLook look) {
    m_look = look;
    m_deleteButton->setVisible(m_look.deleteButtonVisible());
    update();
}

void ReviewTranscriptRow::paintControl(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.background());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    if (!m_look.editing) return;
    painter.setBrush(m_look.fieldFill());
    painter.setPen(QPen(m_look.fieldBorder(), 1));
    // A pen 1 wide is centred on its path, so moving the path out by half a pixel puts the border
    // on the whole pixels just outside the body.
    painter.drawRoundedRect(QRectF(m_body->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5), 5, 5);
}

void ReviewTranscriptRow::enterEvent(QEnterEvent* event) {
    // Changes a copy of the current look, so the editing and deletable flags survive the pointer
    // moving in or out.
    ReviewTranscriptRowLook look = m_look;
    look.hovering = true;
    setLook(look);
    AccessibleActionControl::enterEvent(event);
}

void ReviewTranscriptRow::leaveEvent(QEvent* event) {
    ReviewTranscriptRowLook look = m_look;
    look.hovering = false;
    setLook(look);
    AccessibleActionControl::leaveEvent(event);
}

void ReviewTranscriptRow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Acts on the press. Clicks on a read-only body arrive here too, while an editable body takes
    // its own clicks to place the cursor.
    if (event->button() == Qt::LeftButton) activate();
}

bool ReviewTranscriptRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_body) return AccessibleActionControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn: beginEditing(); break;
    case QEvent::FocusOut: endEditing(); break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) break;
        // Return ends editing and never inserts a line break; Escape first puts the text back.
        if (key == Qt::Key_Escape) m_body->setPlainText(m_committedText);
        // Losing the focus ends editing, and its handlers may delete the row.
        const QPointer<ReviewTranscriptRow> alive(this);
        // Dropping the focus sends FocusOut back through this filter, which normally ends the edit
        // before the call returns.
        m_body->clearFocus();
        // Covers the case where the body had no focus to lose and no FocusOut came; after a normal
        // end the editing flag makes this call do nothing.
        if (alive) endEditing();
        // The key is consumed here, and no member is touched on this path, as the row may be gone.
        return true;
    }
    default: break;
    }
    return AccessibleActionControl::eventFilter(watched, event);
}

void ReviewTranscriptRow::beginEditing() {
    if (m_look.editing) return;
    // Stored trimmed, because endEditing() compares it with trimmed text; otherwise outer spaces
    // in the original would count as an edit. Escape therefore restores " hello " as "hello".
    m_committedText = m_body->toPlainText().trimmed();
    ReviewTranscriptRowLook look = m_look;
    look.editing = true;
    setLook(look);
}

void ReviewTranscriptRow::endEditing() {
    // An edit can be ended twice, by the key and by the focus loss it causes; the flag lets only
    // the first one through to the handlers.
    if (!m_look.editing) return;
    ReviewTranscriptRowLook look = m_look;
    look.editing = false;
    setLook(look);
    const QString trimmed = m_body->toPlainText().trimmed();
    // Replacing the text resets the cursor and the undo history and triggers a new layout, so it
    // is done only when trimming changed something.
    if (trimmed != m_body->toPlainText()) m_body->setPlainText(trimmed);
    // Escape ends here, since the committed text was put back beforehand, and so does an edit that
    // only added outer spaces.
    if (trimmed == m_committedText) return;
    // Stored before the handlers run, as the row may not exist afterwards.
    m_committedText = trimmed;
    // The owner may rebuild its rows from inside the handler, so nothing of the row is used after it.
    if (trimmed.isEmpty()) {
        // Clearing the text counts as deleting the line, so the edit handler never receives an
        // empty string.
        if (m_onDelete) m_onDelete();
    } else if (m_onEdit) {
        m_onEdit(trimmed);
    }
}

} // namespace brimlark
