/*
 * Lets the user draw strokes and type labels over the main screen. The overlay window owns the
 * surface and decides whether it takes clicks; the content view holds the marks, the toolbar and
 * the pen and text modes, and reports mode changes back so that the click rule follows. Presses
 * and keys become a live stroke or a text field, which on completion join the mark lists and the
 * undo history. Without a compositing manager the window is also cut to what is painted, so a
 * change to the marks updates the kept regions first and then calls redisplay.
 */
#include "LiveAnnotationOverlay.h"

#include "app/controls/RoundedPanel.h"
#include "app/controls/ScreenChanges.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"

#include <QBitmap>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// Handed out by reference, so present and dismiss can set and clear the one instance.
LiveAnnotationOverlayWindow*& sharedOverlay() {
    static LiveAnnotationOverlayWindow* overlay = nullptr;
    return overlay;
}

QFont labelFont(double size) { return controlFont(static_cast<int>(size), QFont::DemiBold); }

// A label's text as a path with its line box's bottom-left at the label's origin.
QPainterPath labelPath(const AnnotationLabel& label) {
    const QFont font = labelFont(label.fontSize);
    const QFontMetricsF metrics(font);
    QPainterPath path;
    // addText places the baseline, so the origin is raised by the descent: with a descent of 5, an
    // origin at y = 200 puts the baseline at 195 and the lowest descenders at about 200.
    path.addText(label.origin - QPointF(0, metrics.descent()), font, label.text);
    return path;
}

// The stroke must have at least one point, since front() is read without a check. Callers test for
// that or build the points themselves.
QPainterPath strokePath(const AnnotationStroke& stroke) {
    QPainterPath path;
    path.moveTo(stroke.points.front());
    for (qsizetype i = 1; i < stroke.points.size(); ++i) path.lineTo(stroke.points[i]);
    return path;
}

QPen strokePen(const AnnotationStroke& stroke) {
    return QPen(stroke.color, stroke.thickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The pixels the filled `path` covers: the toolbar panel's cut when nothing blends the window.
QRegion coveredRegion(const QPainterPath& path) {
    // Rounded outwards, so partly covered edge pixels stay inside the bitmap. An empty box returns
    // early because there would be no bitmap to paint on. The path is shifted to the bitmap's
    // corner for painting, and the resulting region is shifted back by the same amount.
    const QRect box = path.boundingRect().toAlignedRect();
    if (box.isEmpty()) return {};
    QBitmap bits(box.size());
    bits.fill(Qt::color0);
    QPainter painter(&bits);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.translate(-box.topLeft());
    painter.drawPath(path);
    painter.end();
    return QRegion(bits).translated(box.topLeft());
}

void paintStroke(QPainter& painter, const AnnotationStroke& stroke) {
    if (stroke.points.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(stroke));
    painter.drawPath(strokePath(stroke));
}

QRect strokeBounds(const AnnotationStroke& stroke) {
    // Half the pen lies on each side of the path, and 2 px are added for soft edges: a thickness
    // of 6 gives 3 + 2 = 5, and a thickness of 3 gives 2 + 2 = 4.
    const int margin = static_cast<int>(std::ceil(stroke.thickness / 2)) + 2;
    return strokePath(stroke).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

// Where nothing blends the window a text gets an opaque dark rim: its glyphs' antialiased edges
// then blend with something opaque, and the window is cut to the glyphs and their rim.
double unblendedRim(double fontSize) { return std::max(2.0, fontSize / 10); }
const QColor kRimColour = QColor(22, 22, 24);

void paintLabel(QPainter& painter, const AnnotationLabel& label, bool blended) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = labelPath(label);
    // The pen is centred on the outline, so it is twice the rim wide and only its outer half
    // shows. At font size 20 the rim is 2 and the pen 4. It has to be painted before the fill,
    // which covers the inner half; the other way round it would eat into the letters.
    if (!blended)
        painter.strokePath(path, QPen(kRimColour, 2 * unblendedRim(label.fontSize), Qt::SolidLine, Qt::RoundCap,
                                      Qt::RoundJoin));
    painter.fillPath(path, label.color);
    // Here the thin outline goes over the fill, and it is translucent, which is why it is kept to
    // the blended case.
    if (blended) painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.7f), label.fontSize * 0.02));
}

QRect labelBounds(const AnnotationLabel& label) {
    // Sized for the unblended rim, the wider of the two outlines: at font size 34 the rim is 3.4,
    // rounded up to 4, plus 2 for soft edges.
    const int margin = static_cast<int>(std::ceil(unblendedRim(label.fontSize))) + 2;
    return labelPath(label).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
}


// Undo and clear: a white symbol on a faint rounded square.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, QWidget* parent = nullptr) : QAbstractButton(parent), m_symbol(symbol) {
        setFixedSize(28, 28);
        setAccessibleName(symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAlpha(0.08));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        const QPixmap icon = symbolPixmap(m_symbol, QSize(13, 13), Qt::white, devicePixelRatioF());
        // With no picture for the symbol, the button still shows its square and still takes
        // clicks.
        if (!icon.isNull()) {
            const QSizeF size = icon.deviceIndependentSize();
            painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
        }
    }

private:
    QString m_symbol;
};

class DonePillButton final : public QAbstractButton {
public:
    explicit DonePillButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(QStringLiteral("Done"));
        setFont(controlFont(12, QFont::DemiBold));
        // The pill is widened by 12 px on each side of the text, and never drops below 60 however
        // short the text is in the current font.
        setFixedSize(std::max(60, fontMetrics().horizontalAdvance(text()) + 24), 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(whiteAlpha(0.25), 0.5));
        painter.setBrush(whiteAlpha(0.18));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedSize(1, 22);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, whiteAlpha(0.18));
    line->setPalette(palette);
    return line;
}

} // namespace

AnnotationThicknessValues thicknessValues(AnnotationThickness thickness) {
    switch (thickness) {
    case AnnotationThickness::small: return {3, 14, 28, 6};
    case AnnotationThickness::medium: return {6, 20, 34, 10};
    case AnnotationThickness::large: return {10, 28, 42, 14};
    }
    // Reached only by a value outside the three enumerators; it gets the medium values.
    return {6, 20, 34, 10};
}

// The range is checked before the cast, so a number such as 3 or -1 gives nothing instead of a
// thickness that no case handles.
std::optional<AnnotationThickness> annotationThickness(int rawValue) {
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<AnnotationThickness>(rawValue);
}

ColorSwatchButton::ColorSwatchButton(QColor color, QWidget* parent) : QAbstractButton(parent), m_color(color) {
    setFixedSize(26, 26);
    setAccessibleName(color.name());
}

void ColorSwatchButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    const QRectF bounds(rect());
    // A selected disc shrinks by 2 px to make room for the ring. The ring's 2 px pen, centred 1 px
    // in, fills exactly that band and stays inside the button.
    painter.drawEllipse(m_selected ? bounds.adjusted(2, 2, -2, -2) : bounds);
    if (m_selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
}

ThicknessDotButton::ThicknessDotButton(AnnotationThickness thickness, QWidget* parent)
    : QAbstractButton(parent), m_thickness(thickness) {
    setFixedSize(22, 22);
}

void ThicknessDotButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void ThicknessDotButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? QColor(Qt::white) : whiteAlpha(0.35));
    const double radius = thicknessValues(m_thickness).dotDiameter / 2;
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}

const QVector<QColor>& LiveAnnotationContentView::availableColors() {
    // The system red, yellow and purple of the dark appearance, and white.
    static const QVector<QColor> colors = {QColor::fromRgbF(1.0f, 0.271f, 0.227f), QColor::fromRgbF(1.0f, 0.839f, 0.039f),
                                           QColor::fromRgbF(0.749f, 0.353f, 0.949f), QColor(Qt::white)};
    return colors;
}

// The first colour in the list starts out selected, so the list must never be empty.
LiveAnnotationContentView::LiveAnnotationContentView(QWidget* parent)
    : QWidget(parent), m_selectedColor(availableColors().front()) {
    // The view has to be able to hold the keyboard focus, or Escape would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    buildToolbar();
    setCursor(Qt::ArrowCursor);
}

// Runs once, from the constructor. The buttons are created without a parent and get the toolbar as
// theirs when their rows are added to its layout; the lists of swatches and dots only point at
// them.
void LiveAnnotationContentView::buildToolbar() {
    // Dark, rounded, with a faint white edge; a pill when short.
    m_toolbar = new RoundedPanel(QColor::fromRgbF(0.08f, 0.085f, 0.1f, 0.94f), whiteAlpha(0.1), 18, this);
    auto* row = new QHBoxLayout(m_toolbar);
    row->setSpacing(10);
    row->setContentsMargins(14, 6, 14, 6);
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    for (const QColor& color : availableColors()) {
        auto* swatch = new ColorSwatchButton(color);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { colorSwatchTapped(swatch); });
        swatches->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    auto* dots = new QHBoxLayout;
    dots->setSpacing(4);
    for (const auto thickness : {AnnotationThickness::small, AnnotationThickness::medium, AnnotationThickness::large}) {
        auto* dot = new ThicknessDotButton(thickness);
        connect(dot, &QAbstractButton::clicked, this, [this, dot] { thicknessTapped(dot); });
        dots->addWidget(dot);
        m_dots.push_back(dot);
    }
    m_undo = new SymbolButton(QStringLiteral("arrow.uturn.backward"));
    m_clear = new SymbolButton(QStringLiteral("trash"));
    m_done = new DonePillButton;
    connect(m_undo, &QAbstractButton::clicked, this, &LiveAnnotationContentView::undoTapped);
    connect(m_clear, &QAbstractButton::clicked, this, &LiveAnnotationContentView::clearAll);
    connect(m_done, &QAbstractButton::clicked, this, &LiveAnnotationContentView::doneTapped);
    row->addLayout(swatches);
    row->addLayout(dots);
    row->addWidget(divider());
    row->addWidget(m_undo);
    row->addWidget(m_clear);
    row->addWidget(divider());
    row->addWidget(m_done);
    // Has to follow the adding of the rows, because findChildren sees only widgets that already
    // have the toolbar as parent. Without focus of their own, the buttons leave it with the view
    // or the text field, so clicking a swatch does not interrupt typing.
    for (QWidget* w : m_toolbar->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);

    // The toolbar starts both transparent and hidden; refreshModes shows it and fades it in when a
    // mode is first turned on.
    m_toolbarOpacity = new QGraphicsOpacityEffect(m_toolbar);
    m_toolbarOpacity->setOpacity(0);
    m_toolbar->setGraphicsEffect(m_toolbarOpacity);
    m_toolbar->hide();
    for (auto* swatch : m_swatches) swatch->setSelected(swatch->color() == m_selectedColor);
    for (auto* dot : m_dots) dot->setSelected(dot->thickness() == m_selectedThickness);
    layoutToolbar();
}

void LiveAnnotationContentView::layoutToolbar() {
    // Takes the wider of its contents and the minimum, then centres it: 400 px in a 1440 px view
    // starts at x = 520.
    const int w = std::max(m_toolbar->sizeHint().width(), toolbarMinWidth);
    m_toolbar->setGeometry((width() - w) / 2, toolbarTop, w, toolbarHeight);
}

void LiveAnnotationContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutToolbar();
}

// Turning the pen on ends text mode, keeping what was typed as a label. Turning it off drops a
// stroke that is still being drawn; finished strokes stay.
void LiveAnnotationContentView::setPenMode(bool on) {
    if (on) {
        if (m_textMode) {
            commitActiveText();
            m_textMode = false;
        }
        m_penMode = true;
    } else {
        m_penMode = false;
        m_liveStroke.reset();
    }
    refreshModes();
}

// The counterpart of setPenMode: turning text on drops an unfinished stroke, and turning it off
// commits the text in the field.
void LiveAnnotationContentView::setTextMode(bool on) {
    if (on) {
        if (m_penMode) {
            m_penMode = false;
            m_liveStroke.reset();
        }
        m_textMode = true;
    } else {
        m_textMode = false;
        commitActiveText();
    }
    refreshModes();
}

// Brings everything that depends on the modes into line: cursor, toolbar, selection marks, window
// cut and, last, the owner through onModesChanged. Callers set the mode flags first.
void LiveAnnotationContentView::refreshModes() {
    // An abandoned stroke must not keep its pixels in the window's cut.
    if (!m_liveStroke) m_liveRegion = {};
    setCursor(m_penMode ? Qt::CrossCursor : m_textMode ? Qt::IBeamCursor : Qt::ArrowCursor);
    const bool modeOn = m_penMode || m_textMode;
    m_toolbarTarget = modeOn ? 1 : 0;
    if (modeOn) m_toolbar->show();
    // No start value is set, so the fade begins at the opacity of the moment. Turning a mode on
    // halfway through a fade-out goes back up from there.
    auto* fade = new QPropertyAnimation(m_toolbarOpacity, "opacity", m_toolbar);
    fade->setEndValue(m_toolbarTarget);
    fade->setDuration(reduceMotion() ? 0 : static_cast<int>(toolbarFadeSeconds * 1000));
    // The target is read when the fade ends, not when it starts. If a mode was turned on again
    // meanwhile, the target is 1 and the end of the older fade-out does not hide the toolbar. The
    // redisplay then takes a hidden toolbar out of the cut.
    connect(fade, &QPropertyAnimation::finished, m_toolbar, [this] {
        // A transparent toolbar takes no clicks and is no part of the window's shape.
        if (m_toolbarTarget == 0) m_toolbar->hide();
        redisplay();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    for (auto* dot : m_dots) dot->setSelected(dot->thickness() == m_selectedThickness);
    for (auto* swatch : m_swatches) swatch->setSelected(swatch->color() == m_selectedColor);
    redisplay();
    if (onModesChanged) onModesChanged();
}

// Text being typed is committed first, so that it becomes a label and is removed with the rest
// instead of staying behind in its field. The history is emptied along with the lists, since its
// entries stand for marks in them.
void LiveAnnotationContentView::clearAll() {
    commitActiveText();
    m_strokes.clear();
    m_labels.clear();
    m_history.clear();
    m_liveStroke.reset();
    marksChanged();
    redisplay();
}

void LiveAnnotationContentView::colorSwatchTapped(ColorSwatchButton* swatch) {
    m_selectedColor = swatch->color();
    for (auto* s : m_swatches) s->setSelected(s->color() == m_selectedColor);
}

void LiveAnnotationContentView::thicknessTapped(ThicknessDotButton* dot) {
    m_selectedThickness = dot->thickness();
    for (auto* d : m_dots) d->setSelected(d->thickness() == m_selectedThickness);
}

// The history holds only the kind of each mark, in order, and each kind has its own list. After
// stroke, label, stroke, the first undo removes the second stroke and the next one the label.
// Whatever adds a mark must therefore add one history entry as well. Text still in the field is
// not touched.
void LiveAnnotationContentView::undoTapped() {
    if (m_history.empty()) return;
    const AnnotationActionKind last = m_history.back();
    m_history.pop_back();
    if (last == AnnotationActionKind::stroke && !m_strokes.empty()) m_strokes.pop_back();
    if (last == AnnotationActionKind::label && !m_labels.empty()) m_labels.pop_back();
    marksChanged();
    redisplay();
}

// Ends the pen, then text, committing what was typed, and only then tells the owner.
// onModesChanged therefore fires twice before onDoneTapped, the second time with both modes off.
void LiveAnnotationContentView::doneTapped() {
    m_penMode = false;
    m_liveStroke.reset();
    refreshModes();
    m_textMode = false;
    commitActiveText();
    refreshModes();
    if (onDoneTapped) onDoneTapped();
}

// Escape gets here when the view has the focus. While a label is being typed, eventFilter takes it
// first and only that text is dropped.
void LiveAnnotationContentView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        doneTapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LiveAnnotationContentView::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (m_toolbar->isVisible() && m_toolbar->geometry().contains(p.toPoint())) {
        // Reached here only while the pointer is grabbed (children get no events then): the press
        // is a click on the toolbar control under it.
        if (auto* button = qobject_cast<QAbstractButton*>(m_toolbar->childAt(p.toPoint() - m_toolbar->pos())))
            button->click();
        event->ignore();
        return;
    }
    if (m_penMode) {
        // Colour and width are copied into the stroke at the press, so a later choice in the
        // toolbar affects only new strokes.
        m_liveStroke = AnnotationStroke{{p}, m_selectedColor, thicknessValues(m_selectedThickness).strokeWidth};
        liveStrokeGrew();
        redisplay();
        return;
    }
    if (m_textMode) {
        // A press elsewhere finishes the current label and starts the next. The commit must come
        // first, because beginText overwrites m_textField and m_textOrigin, and the old text would
        // be lost.
        commitActiveText();
        beginText(p);
        return;
    }
    QWidget::mousePressEvent(event);
}

void LiveAnnotationContentView::mouseMoveEvent(QMouseEvent* event) {
    if (m_penMode && m_liveStroke) {
        // The live stroke region grows by the newest point before the redraw, because redisplay
        // builds the window's cut from it.
        m_liveStroke->points.push_back(event->position());
        liveStrokeGrew();
        redisplay();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void LiveAnnotationContentView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_penMode && m_liveStroke) {
        // A click without movement leaves no mark.
        if (m_liveStroke->points.size() >= 2) {
            m_strokes.push_back(std::move(*m_liveStroke));
            m_history.push_back(AnnotationActionKind::stroke);
        }
        m_liveStroke.reset();
        // Needed even when the click left no mark: it also clears the live region, which would
        // otherwise keep the press's pixels in the cut.
        marksChanged();
        redisplay();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Opens a one-line field at the click and records what the later commit needs. The caller must
// have committed any earlier field.
void LiveAnnotationContentView::beginText(QPointF at) {
    const AnnotationThicknessValues values = thicknessValues(m_selectedThickness);
    auto* field = new QLineEdit(this);
    field->setFont(labelFont(values.labelFontSize));
    field->setFrame(false);
    field->setPlaceholderText(textPlaceholder);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Kept apart from the selection, so a swatch tapped during typing leaves this label in the
    // colour it was started with.
    m_typingColour = m_selectedColor;
    // Where nothing blends the window, the field's translucent box would come out black: the field
    // then only takes the keys and the view draws the text as it will be committed.
    m_typingUnblended = !compositorRunning();
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, m_selectedColor);
    palette.setColor(QPalette::Base, QColor::fromRgbF(0, 0, 0, 0.4f));
    palette.setColor(QPalette::PlaceholderText, whiteAlpha(0.55));
    if (m_typingUnblended)
        for (const auto role : {QPalette::Text, QPalette::Base, QPalette::PlaceholderText, QPalette::Highlight,
                                QPalette::HighlightedText})
            palette.setColor(role, Qt::transparent);
    field->setPalette(palette);
    const double h = values.textFieldHeight;
    // Centres the field vertically on the click: at y = 300 with a height of 34 it reaches from
    // 283 to 317.
    field->setGeometry(QRectF(at.x(), at.y() - h / 2, textFieldWidth, h).toRect());
    connect(field, &QLineEdit::returnPressed, this, &LiveAnnotationContentView::textFieldCommitted);
    if (m_typingUnblended) {
        // The view paints both the text and the caret in this case, so every edit and every caret
        // move needs a repaint and a new cut.
        connect(field, &QLineEdit::textChanged, this, &LiveAnnotationContentView::redisplay);
        connect(field, &QLineEdit::cursorPositionChanged, this, &LiveAnnotationContentView::redisplay);
    }
    // The filter sees Escape before the field does. commitActiveText removes it again.
    field->installEventFilter(this);
    field->show();
    m_textField = field;
    // The bottom-left corner of the field.
    m_textOrigin = QPointF(field->x(), field->y() + field->height());
    field->setFocus(Qt::MouseFocusReason);
    redisplay();
}

void LiveAnnotationContentView::textFieldCommitted() { commitActiveText(); }

// Ends typing and turns the text, if there is any, into a label. Does nothing without an open
// field, so callers need not check first.
void LiveAnnotationContentView::commitActiveText() {
    if (!m_textField) return;
    const QString text = m_textField->text();
    const double fontSize = thicknessValues(m_selectedThickness).labelFontSize;
    QLineEdit* field = m_textField;
    // Cleared before the field is hidden and the focus moves, so a nested call made by either ends
    // at the first check and cannot add the label twice.
    m_textField = nullptr;
    field->removeEventFilter(this);
    field->hide();
    // Deleted later because this can run inside the field's own signal or key event, which still
    // needs the object when it returns.
    field->deleteLater();
    // Gives the keyboard back to the view, so that the next Escape reaches keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    // An empty text adds neither a label nor a history entry; otherwise an undo would seem to do
    // nothing.
    if (text.isEmpty()) {
        redisplay();
        return;
    }
    m_labels.push_back({labelOrigin(), text, m_typingColour, fontSize});
    m_history.push_back(AnnotationActionKind::label);
    marksChanged();
    redisplay();
}

// Clearing the field first sends commitActiveText down its empty path, so no label is added.
// Returning true keeps the key from travelling on to the view, where it would end the whole
// session.
bool LiveAnnotationContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_textField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape while typing drops the text; the mode stays.
        m_textField->clear();
        commitActiveText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Labels are painted after all strokes, so text stays on top whatever order the marks were made
// in. The text being typed comes last.
void LiveAnnotationContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const AnnotationStroke& stroke : m_strokes) paintStroke(painter, stroke);
    if (m_liveStroke) paintStroke(painter, *m_liveStroke);
    const bool blended = compositorRunning();
    for (const AnnotationLabel& label : m_labels) paintLabel(painter, label, blended);
    if (m_textField && m_typingUnblended) paintTyping(painter);
}

// Uses the same painting as the screen, rim included, so the cut fits what is drawn.
QRegion LiveAnnotationContentView::unblendedLabelShape(const AnnotationLabel& label) {
    return opaqueRegion(labelBounds(label), [&](QPainter& painter) { paintLabel(painter, label, false); });
}

// The label as a commit would make it now, with the placeholder standing in while the field is
// empty. It also works without a field, which counts as empty text.
AnnotationLabel LiveAnnotationContentView::typingLabel() const {
    const QString text = m_textField ? m_textField->text() : QString();
    const double fontSize = thicknessValues(m_selectedThickness).labelFontSize;
    // The placeholder in an opaque grey: a translucent one would need blending.
    return text.isEmpty() ? AnnotationLabel{labelOrigin(), textPlaceholder, QColor(190, 190, 192), fontSize}
                          : AnnotationLabel{labelOrigin(), text, m_typingColour, fontSize};
}

QRectF LiveAnnotationContentView::typingCaret() const {
    const AnnotationLabel label = typingLabel();
    const QFontMetricsF metrics(labelFont(label.fontSize));
    // Only the text left of the cursor is measured. With the cursor after "ab" in "abcd", the
    // caret stands at the origin plus the width of "ab"; in an empty field it stands at the
    // origin, before the placeholder.
    const QString typed = m_textField ? m_textField->text().left(m_textField->cursorPosition()) : QString();
    const double x = label.origin.x() + metrics.horizontalAdvance(typed);
    // The same baseline rule as in labelPath, so the caret lines up with the drawn letters.
    const double baseline = label.origin.y() - metrics.descent();
    return QRectF(std::round(x), std::round(baseline - metrics.ascent()), 2, std::round(metrics.height()));
}

void LiveAnnotationContentView::paintTyping(QPainter& painter) const {
    paintLabel(painter, typingLabel(), false);
    // The caret does not blink: the window's cut would have to follow it.
    const QRectF caret = typingCaret();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A dark border 1 px wide on each side keeps the caret visible on any background. Antialiasing
    // is off so that its edges are whole opaque pixels.
    painter.fillRect(caret.adjusted(-1, -1, 1, 1), kRimColour);
    painter.fillRect(caret, m_typingColour);
}

QRegion LiveAnnotationContentView::typingShape() const {
    // The caret can stand beyond the end of the text, so its box is joined to the label's. Its
    // margin of 2 covers the 1 px border.
    const QRect bounds = labelBounds(typingLabel()).united(typingCaret().toAlignedRect().adjusted(-2, -2, 2, 2));
    return opaqueRegion(bounds, [&](QPainter& painter) { paintTyping(painter); });
}

// The parts of the window that must show when nothing blends it. With a compositor the answer is
// empty, meaning that no cut is needed.
QRegion LiveAnnotationContentView::shownRegion() const {
    if (compositorRunning()) return {};
    QRegion region = m_marksRegion + m_liveRegion;
    if (m_toolbar->isVisible()) {
        QPainterPath panel;
        // The radius must match the one given to the toolbar's panel in buildToolbar, or the cut
        // would not follow its corners.
        panel.addRoundedRect(QRectF(m_toolbar->geometry()), 18, 18);
        region += coveredRegion(panel);
    }
    if (m_textField) region += m_typingUnblended ? typingShape() : QRegion(m_textField->geometry());
    return region;
}

// Builds the region of the finished marks afresh. Taking one mark's shape out of the old region
// would not do: where two strokes cross, undoing one would also cut a hole in the other. The live
// region is dropped because a finished stroke is now among the marks.
void LiveAnnotationContentView::marksChanged() {
    m_liveRegion = {};
    if (compositorRunning()) return;
    m_marksRegion = {};
    for (const AnnotationStroke& stroke : m_strokes)
        if (!stroke.points.isEmpty())
            m_marksRegion += opaqueRegion(strokeBounds(stroke), [&](QPainter& painter) { paintStroke(painter, stroke); });
    for (const AnnotationLabel& label : m_labels) m_marksRegion += unblendedLabelShape(label);
}

void LiveAnnotationContentView::liveStrokeGrew() {
    if (compositorRunning() || !m_liveStroke) return;
    // Only the newest segment: a long stroke is not cut out again at every move. A pixel the
    // segment alone covers fully, the whole stroke covers fully too.
    const auto& points = m_liveStroke->points;
    AnnotationStroke segment = *m_liveStroke;
    // With points a, b, c the segment is b to c. Right after the press there is only one point,
    // which then serves as both ends.
    segment.points = {points.size() > 1 ? points[points.size() - 2] : points.back(), points.back()};
    m_liveRegion += opaqueRegion(strokeBounds(segment), [&](QPainter& painter) { paintStroke(painter, segment); });
}

// Asks for a repaint and, where nothing blends the window, refits its cut and the pointer grab.
// Called after any change to what is visible, with the regions already up to date.
void LiveAnnotationContentView::redisplay() {
    update();
    QWidget* top = window();
    // A view without a window of its own around it, as when it is used alone, is only repainted.
    if (top == this || compositorRunning() || !top->isVisible()) return;
    // Nothing blends a transparent full-screen window without a compositing manager (it would come
    // out black), so the window is cut to its marks, toolbar and text field. While a mode is on the
    // pointer is grabbed, so a stroke or a label can start anywhere on the screen, outside that cut.
    const QRegion region = shownRegion();
    // Qt takes an empty mask as no mask at all, which would show the full window, so a single
    // pixel stands in for nothing to show.
    top->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    const bool grab = m_penMode || m_textMode;
    // m_grabbing remembers the last state, so the pointer is grabbed or released once per change
    // and not at every redraw.
    if (grab && !m_grabbing) grabMouse();
    if (!grab && m_grabbing) releaseMouse();
    m_grabbing = grab;
}

// An overlay that already exists keeps its marks and modes; only its callbacks are replaced before
// it is shown again. Main thread.
void LiveAnnotationOverlayWindow::present(Callbacks callbacks) {
    assertMainThread();
    LiveAnnotationOverlayWindow*& overlay = sharedOverlay();
    if (overlay) {
        overlay->m_callbacks = std::move(callbacks);
        overlay->showWindow();
        return;
    }
    overlay = new LiveAnnotationOverlayWindow(std::move(callbacks));
    overlay->showWindow();
}

// Releases the pointer before the window goes, so a grab does not outlast it. The marks go with
// the overlay: the pointer is cleared at once, so the next present builds a new one even if the
// old object is still waiting to be deleted. Without an overlay this does nothing.
void LiveAnnotationOverlayWindow::dismiss() {
    assertMainThread();
    LiveAnnotationOverlayWindow*& overlay = sharedOverlay();
    if (!overlay) return;
    overlay->m_view->releaseMouse();
    overlay->m_window->orderOut();
    overlay->deleteLater();
    overlay = nullptr;
}

LiveAnnotationOverlayWindow* LiveAnnotationOverlayWindow::shared() { return sharedOverlay(); }

namespace {
// Falls back to the first listed screen when there is no primary one, and to null when there are
// no screens.
QScreen* overlayScreen() {
    if (QScreen* main = QGuiApplication::primaryScreen()) return main;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

// The main screen as far as it reaches now.
std::optional<QRect> overlayFrame() {
    const QScreen* screen = overlayScreen();
    if (!screen) return std::nullopt;
    return ScreenChanges::shared().onScreen(screen->geometry());
}
} // namespace

LiveAnnotationOverlayWindow::LiveAnnotationOverlayWindow(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {
    // With no screen to ask, the window still gets a usable size; showWindow and the screen-change
    // handler correct it once a screen is there.
    const QRect frame = overlayFrame().value_or(QRect(0, 0, 1440, 900));
    // Clicks pass through at first, because no mode is on yet. applyMouseRule changes that with
    // the modes, while keyboard use is allowed from the start for typing and Escape.
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::floating,
                                                                        .excludedFromCapture = false,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = true});
    m_window->setWindowTitle(QStringLiteral("Brimlark Annotation"));
    m_view = new LiveAnnotationContentView;
    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of the window, so m_view is only a borrowed pointer that
    // lives as long as m_window.
    content->addWidget(m_view);
    m_window->setGeometry(frame);
    // It covers the main screen, whatever size that screen has now.
    m_window->setScreensChangedHandler([window = m_window.get()] {
        if (const auto now = overlayFrame()) window->setGeometry(*now);
    });
    // The guarded pointer turns null when the overlay is destroyed, so a late call from the view
    // does nothing.
    m_view->onDoneTapped = [self = QPointer(this)] {
        if (self && self->m_callbacks.onDoneTapped) self->m_callbacks.onDoneTapped();
    };
    m_view->onModesChanged = [self = QPointer(this)] {
        if (self) self->applyMouseRule();
    };
}

LiveAnnotationOverlayWindow::~LiveAnnotationOverlayWindow() = default;

// The frame is taken again each time, since the screen may have changed while the overlay existed.
// The mouse rule comes after the window is raised, because an overlay shown again may still have a
// mode on and then needs to be activated.
void LiveAnnotationOverlayWindow::showWindow() {
    if (const auto frame = overlayFrame()) m_window->setGeometry(*frame);
    m_window->orderFront();
    applyMouseRule();
}

// With a mode on, the window takes clicks and the keyboard; with none, clicks pass to whatever
// lies below.
void LiveAnnotationOverlayWindow::applyMouseRule() {
    const bool takesInput = m_view->isPenModeOn() || m_view->isTextModeOn();
    m_window->setClickThrough(!takesInput);
    if (takesInput) {
        m_window->activateWindow();
        // An open text field keeps the focus, or typing would break off whenever the rule is
        // applied again.
        if (!m_view->activeTextField()) m_view->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace brimlark
