/*
 * Shows an editable list of tags as wrapping chips followed by an add link or an inline entry. A
 * pure layout function computes all rectangles from the width and the label measurements; the
 * field then applies them to its child widgets and adopts the resulting height. The string list is
 * the source of truth: adding or removing a tag changes it, emits the whole list, and then
 * rebuilds the chips from it. Whether the entry widget is hidden is the only record of the editing
 * mode, so it has to be shown or hidden before the layout runs.
 */
#include "ReviewTagField.h"

#include "ReviewTheme.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

constexpr double chipRadius = 7;
// Label inset 8, then the 9 px cross with its gaps: a chip is its label plus 34.
constexpr double chipPadding = 34;
constexpr double labelLeading = 8;
constexpr int removeIconSize = 9;
constexpr int removeIconTrailing = 7;
constexpr double entryWidth = 90;
constexpr double addButtonSlack = 4;

// Turns NaN, infinities and negative numbers into 0, so one bad measurement cannot spoil the
// positions that follow it.
double finiteOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// Positions come from measured outside text; they are clamped before becoming widget pixels.
int toPixel(double value) {
    // NaN would pass through the clamp and has no meaningful rounding, so non-finite values are
    // caught first.
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX))));
}

// Rounds the edges and derives the size from them, so rectangles that share an edge still share it
// in pixels. Left 40.4 and right 80.6 become 40 and 81, a width of 41, although the exact width is
// 40.2.
QRect toPixelRect(const QRectF& rect) {
    const int left = toPixel(rect.left());
    const int top = toPixel(rect.top());
    return {left, top, std::max(0, toPixel(rect.right()) - left), std::max(0, toPixel(rect.bottom()) - top)};
}

QFont tagChipFont() { return controlFont(12, QFont::Medium); }

// Chips and the entry share one background: white at 10 % with corners of 7.
void paintPill(QPainter& painter, const QRect& rect) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAlpha(0.10));
    painter.drawRoundedRect(QRectF(rect), chipRadius, chipRadius);
}

// A chip is one row high, so line breaks inside a tag are shown as spaces.
QString singleLine(QString text) {
    // The text is a copy, so the stored tag keeps its line breaks.
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return text;
}

// A control that acts when the left button is pressed and released inside it.
class ClickTarget : public AccessibleActionControl {
public:
    ClickTarget(std::function<void()> action, QWidget* parent)
        : AccessibleActionControl(parent), m_action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
    }

    void activate() override {
        assertMainThread();
        // The action may hide this control or schedule it for deletion, so it comes last.
        if (m_action) m_action();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The enabled state is checked at the release, so a control disabled while the button is
        // held does not act. Moving outside before letting go cancels the click.
        const bool click = m_pressed && event->button() == Qt::LeftButton && isEnabled() &&
                           rect().contains(event->position().toPoint());
        // Cleared before the action runs, so no press is left over if the action changes the
        // interface.
        m_pressed = false;
        event->accept();
        if (click) activate();
    }

private:
    std::function<void()> m_action;
    bool m_pressed = false;
};

class RemoveIcon final : public ClickTarget {
public:
    using ClickTarget::ClickTarget;

protected:
    void paintControl(QPainter& painter) override {
        const QPixmap icon = symbolPixmap("xmark", size(), whiteAlpha(0.5), devicePixelRatioF());
        if (!icon.isNull()) painter.drawPixmap(0, 0, icon);
    }
};

class AddTagLink final : public ClickTarget {
public:
    AddTagLink(std::function<void()> action, QWidget* parent) : ClickTarget(std::move(action), parent) {
        // sizeHint() and paintControl() both read font(), so setting it here keeps the measured
        // and the drawn text in step.
        setFont(controlFont(12, QFont::DemiBold));
        setAccessibleName(text());
    }

    static QString text() { return QStringLiteral("+ Add tag"); }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))), static_cast<int>(tagRowHeight)};
    }

protected:
    void paintControl(QPainter& painter) override {
        painter.setFont(font());
        painter.setPen(ReviewTheme::accent());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

// Example with a width of 200, two labels of 60 and a trailing width of 90: both chips are 94 wide
// and start at 0 and 100, as 100 + 94 still fits. The next position is 200, and 200 + 90 does not
// fit, so the trailing control moves to y = 32 and the height becomes 58.
std::optional<TagFlowLayout> layoutTagFlow(double width, const QStringList& tags, const TagLabelMeasure& measure,
                                           double trailingWidth) {
    width = finiteOrZero(width);
    if (width <= 0) return std::nullopt;
    TagFlowLayout result;
    double x = 0;
    double y = 0;
    const double rowAdvance = tagRowHeight + tagGap;
    for (const QString& tag : tags) {
        const double chipWidth = finiteOrZero(measure ? measure(tag) : 0) + chipPadding;
        // The check for x > 0 keeps an oversized chip from wrapping away from an already empty
        // row, which would leave a blank row above it.
        if (x > 0 && x + chipWidth > width) {
            y += rowAdvance;
            x = 0;
        }
        result.chips.append(QRectF(x, y, chipWidth, tagRowHeight));
        x += chipWidth + tagGap;
    }
    trailingWidth = finiteOrZero(trailingWidth);
    if (x > 0 && x + trailingWidth > width) {
        x = 0;
        y += rowAdvance;
    }
    result.trailing = QRectF(x, y, trailingWidth, tagRowHeight);
    // The trailing control always has a row, so even an empty tag list gives a height of one row,
    // 26.
    result.height = y + tagRowHeight;
    return result;
}

PillTextFieldCell::PillTextFieldCell(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(inset, 0, inset, 0);
    setFont(controlFont(12, QFont::Medium));
    setPlaceholderText(QStringLiteral("tag"));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = palette();
    // The base is transparent so that the pill painted in paintEvent() shows behind the text.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::PlaceholderText, whiteAlpha(0.45));
    setPalette(colours);
}

void PillTextFieldCell::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the key keeps Escape from travelling on to the parent widgets.
        event->accept();
        emit cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PillTextFieldCell::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before QLineEdit opens its own; two painters cannot be
        // active on one widget at once.
        QPainter painter(this);
        paintPill(painter, rect());
    }
    QLineEdit::paintEvent(event);
}

TagChip::TagChip(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text), m_label(new QLabel(this)),
      m_removeIcon(new RemoveIcon([this] { remove(); }, this)) {
    assertMainThread();
    m_label->setTextFormat(Qt::PlainText);
    // Right-to-left tags also start at the 8 px inset, so the gap before the cross stays the same.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_label->setFont(tagChipFont());
    m_label->setText(singleLine(text));
    QPalette colours = m_label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(colours);
    m_removeIcon->setAccessibleName(QStringLiteral("Remove tag"));
    m_removeIcon->setFixedSize(removeIconSize, removeIconSize);
    // Assistive technology gets the tag as given, line breaks included.
    setAccessibleName(text);
}

void TagChip::remove() {
    assertMainThread();
    if (onRemove) onRemove();
}

void TagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPill(painter, rect());
}

void TagChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cross is placed first and the label takes the rest. A chip 94 wide puts the cross at 78
    // and gives the label 70, enough for its 60 of text and a gap of 10.
    const int iconX = width() - removeIconTrailing - removeIconSize;
    m_removeIcon->move(iconX, (height() - removeIconSize) / 2);
    const int labelHeight = m_label->sizeHint().height();
    m_label->setGeometry(static_cast<int>(labelLeading), (height() - labelHeight) / 2,
                         std::max(0, iconX - static_cast<int>(labelLeading)), labelHeight);
}

ReviewTagField::ReviewTagField(const QStringList& tags, QWidget* parent)
    : QWidget(parent), m_tags(tags), m_addButton(new AddTagLink([this] { beginAdding(); }, this)),
      m_editField(new PillTextFieldCell(this)) {
    assertMainThread();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(tagRowHeight));
    m_editField->hide();
    connect(m_editField, &QLineEdit::returnPressed, this, &ReviewTagField::commitNewTag);
    connect(m_editField, &PillTextFieldCell::cancelled, this, &ReviewTagField::cancelAdding);
    rebuildChips();
}

// Asks for the explicit hidden state, not visibility, so the answer is right even while the field
// itself is not on screen.
bool ReviewTagField::isEntering() const { return !m_editField->isHidden(); }

void ReviewTagField::setLabelMeasure(TagLabelMeasure measure) {
    assertMainThread();
    m_measure = std::move(measure);
    relayout();
}

double ReviewTagField::measureLabel(const QString& text) const {
    if (m_measure) return m_measure(text);
    // Measures the same single-line text that the chip shows, rounded up so the label is not short
    // by a fraction of a pixel.
    return std::ceil(QFontMetricsF(tagChipFont()).horizontalAdvance(singleLine(text)));
}

void ReviewTagField::rebuildChips() {
    // A chip may be rebuilt away from inside its own cross's click, so old chips go later.
    for (TagChip* chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (const QString& tag : std::as_const(m_tags)) {
        auto* chip = new TagChip(tag, this);
        // The tag is captured by value because the list it came from changes during the removal.
        chip->onRemove = [field = QPointer<ReviewTagField>(this), tag] {
            if (field) field->removeTag(tag);
        };
        // Children created after their parent is on screen stay hidden until they are shown
        // explicitly.
        chip->show();
        m_chips.append(chip);
    }
    relayout();
}

void ReviewTagField::removeTag(const QString& tag) {
    assertMainThread();
    m_tags.removeAll(tag);
    // Listeners run before the rebuild, so during the signal tags() is already new while chips()
    // still holds the old widgets.
    emit tagsChanged(m_tags);
    rebuildChips();
}

void ReviewTagField::beginAdding() {
    assertMainThread();
    // The entry is shown before relayout(), which picks the trailing control by asking
    // isEntering().
    m_editField->show();
    m_addButton->hide();
    m_editField->setFocus(Qt::OtherFocusReason);
    relayout();
}

// Only swaps the entry for the link; each caller has to run relayout() afterwards, directly or
// through rebuildChips().
void ReviewTagField::closeEntry() {
    m_editField->clear();
    m_editField->hide();
    m_addButton->show();
}

void ReviewTagField::commitNewTag() {
    assertMainThread();
    // The text has to be read before closeEntry() clears it. An entry of " Work " becomes "work".
    const QString entry = m_editField->text().trimmed().toLower();
    closeEntry();
    // A blank or repeated entry closes quietly: the list is unchanged, so no signal goes out.
    if (entry.isEmpty() || m_tags.contains(entry)) {
        relayout();
        return;
    }
    m_tags.append(entry);
    emit tagsChanged(m_tags);
    rebuildChips();
}

void ReviewTagField::cancelAdding() {
    assertMainThread();
    closeEntry();
    relayout();
}

void ReviewTagField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ReviewTagField::relayout() {
    QWidget* trailing = isEntering() ? static_cast<QWidget*>(m_editField) : m_addButton;
    const double trailingWidth = isEntering() ? entryWidth : m_addButton->sizeHint().width() + addButtonSlack;
    const auto flow =
        layoutTagFlow(width(), m_tags, [this](const QString& text) { return measureLabel(text); }, trailingWidth);
    // Without a usable width the children keep their last geometry; the next resize tries again.
    if (!flow) return;
    // Both lengths are checked because a resize during tagsChanged() can arrive while the tags and
    // the chips differ in number.
    for (qsizetype i = 0; i < m_chips.size() && i < flow->chips.size(); ++i)
        m_chips[i]->setGeometry(toPixelRect(flow->chips[i]));
    trailing->setGeometry(toPixelRect(flow->trailing));
    // Setting the height causes another resize and so another pass through here. It settles
    // because the flow depends on the width alone, and the tolerance ignores differences that
    // rounding to pixels leaves behind.
    if (std::abs(flow->height - height()) > 0.5) setFixedHeight(std::max(0, toPixel(flow->height)));
}

} // namespace brimlark
