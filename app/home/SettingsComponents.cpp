/*
 * Supplies the dark look and the building blocks of the settings pages: icon tiles, rows that pair
 * a text with a control, titled sections, a bar of tab pills and the scrolling pane for the
 * sections. Rows are handed to a SettingsSectionView, which puts them in a card, and addSection()
 * appends the section to the pane; clearSections() empties it for the next page. A tap on a pill
 * reaches the bar's callback as an index, while the highlight changes only through markSelected().
 * Pills and sections are removed with deleteLater(), since the handler that asked for it may
 * belong to one of them.
 */
#include "app/home/SettingsComponents.h"

#include "app/controls/SettingsCard.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brimlark {

namespace SettingsTheme {
QColor windowBackground() { return QColor::fromRgbF(0.085f, 0.09f, 0.095f); }
// About (34, 35, 38) against the window's (22, 23, 24), just light enough for a card to stand out.
QColor cardBackground() { return QColor::fromRgbF(0.135f, 0.138f, 0.15f); }
QColor divider() { return whiteAlpha(0.075); }
QColor border() { return whiteAlpha(0.12); }
// The separators, at 0.075, are fainter than the border at 0.12, so the rows read as parts of one
// card.
SettingsCardLook card() {
    return {.fill = cardBackground(),
            .border = border(),
            .borderWidth = 0.5,
            .cornerRadius = 12,
            .separator = divider(),
            .separatorInset = 0};
}
// The settings surface is always dark, so its text is light whatever the desktop's palette says.
QColor labelText() { return whiteAlpha(0.88); }
QColor secondaryText() { return whiteAlpha(0.64); }
QColor buttonFill() { return whiteAlpha(0.11); }
QColor buttonBorder() { return whiteAlpha(0.08); }
} // namespace SettingsTheme

namespace SystemTint {
// Blue, purple, orange and pink repeat the tints in requirementLook(), and red the one in
// indicatorLook(). Those are written out there, so a change here does not reach the onboarding
// window.
QColor blue() { return QColor(10, 132, 255); }
QColor purple() { return QColor(191, 90, 242); }
QColor red() { return QColor(255, 69, 58); }
QColor orange() { return QColor(255, 159, 10); }
QColor indigo() { return QColor(94, 92, 230); }
QColor teal() { return QColor(64, 200, 224); }
QColor pink() { return QColor(255, 55, 95); }
QColor grey() { return QColor(142, 142, 147); }
} // namespace SystemTint

namespace {

// The dynamic property by which keepAcrossPages() marks a widget and clearSections() recognises
// it.
constexpr const char* kKeepProperty = "brimlarkKeepAcrossPages";
// A pill: its icon and title between these margins.
constexpr int kPillLeading = 8, kPillIcon = 13, kPillGap = 5, kPillTrailing = 9;

} // namespace

// Icon tile

ColoredIconView::ColoredIconView(const QString& symbol, const QColor& tint, QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setFixedSize(30, 30);
    update(symbol, tint, 14);
}

// The repaint is requested as QWidget::update() in full because this method bears the same name.
void ColoredIconView::update(const QString& symbol, const QColor& tint, int pointSize) {
    m_symbol = symbol;
    m_tint = tint;
    m_pointSize = pointSize;
    QWidget::update();
}

bool ColoredIconView::showsSymbol() const { return isKnownSymbol(m_symbol); }

void ColoredIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // An unknown symbol leaves the plain coloured tile.
    if (!showsSymbol()) return;
    // The symbol fills at most 0.62 of the tile, drawn at its point size inside that.
    const int side = std::min({m_pointSize, int(width() * 0.62), int(height() * 0.62)});
    // In the 30-pixel tile the limit is int(18.6) = 18: a point size of 14 stays 14 and is placed
    // at (8, 8), while 24 would be cut to 18 and placed at (6, 6).
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(target, symbolPixmap(m_symbol, target.size(), Qt::white, devicePixelRatioF()));
}

// Card row

SettingsCardRow::SettingsCardRow(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                                 QWidget* control, CardLayout layout, QWidget* leadingOverride)
    : m_control(control) {
    assertMainThread();
    m_icon = new ColoredIconView(icon, tint, this);
    // With a leadingOverride no labels are made: m_title and m_detail are not assigned here, the
    // detail is not used, and the title serves only as the control's accessible name.
    QWidget* block = leadingOverride;
    if (!block) {
        block = new QWidget(this);
        auto* text = new QVBoxLayout(block);
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(4);
        m_title = textLabel(title, controlFont(14, QFont::DemiBold), SettingsTheme::labelText(), block);
        text->addWidget(m_title);
        if (!detail.isEmpty()) {
            m_detail = textLabel(detail, controlFont(12, QFont::Normal), SettingsTheme::secondaryText(), block);
            m_detail->setWordWrap(true);
            text->addWidget(m_detail);
        }
    }
    // Reparenting makes the row the owner of the override and the control, whoever held them
    // before.
    block->setParent(this);
    control->setParent(this);
    // The visible title is a separate label, so the control needs the name itself for assistive
    // tools.
    control->setAccessibleName(title);

    if (layout == CardLayout::inlineControl) {
        setFixedHeight(74);
        auto* row = new QHBoxLayout(this);
        // Little above and below: a control with a line of caption under it still fits the fixed height.
        row->setContentsMargins(18, 8, 22, 8);
        row->setSpacing(0);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addSpacing(16);
        // The stretch gives the text all spare width and so keeps the control at the right edge.
        row->addWidget(block, 1, Qt::AlignVCenter);
        row->addSpacing(18);
        row->addWidget(control, 0, Qt::AlignVCenter);
    } else {
        // A minimum and not a fixed height, so that a wrapped text or a tall control can enlarge
        // the row.
        setMinimumHeight(122);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 17, 20, 18);
        row->setSpacing(16);
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(12);
        column->addWidget(block);
        // A control that asks for width (a wrapping text) spans the column; others keep their size.
        const bool spans = control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        // An empty alignment lets the control fill the column's width; AlignLeft holds it at its
        // size hint.
        column->addWidget(control, 0, spans ? Qt::Alignment() : Qt::AlignLeft);
        row->addLayout(column, 1);
    }
    // A control kept by clearSections() was hidden explicitly and would stay hidden even when its
    // row is shown, so it is shown here.
    control->show();
}

// Section

SettingsSectionView::SettingsSectionView(const QString& title, std::vector<QWidget*> rows, QWidget* parent)
    : QWidget(parent) {
    assertMainThread();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_title = textLabel(title, controlFont(12, QFont::DemiBold), SettingsTheme::secondaryText(), this);
    m_title->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(m_title);
    m_card = new SettingsCard(std::move(rows), SettingsTheme::card(), this);
    layout->addWidget(m_card);
}

// Pills

PillLook pillLook(bool selected, bool hovering) {
    // Selection is tested first, so a selected pill looks the same with and without the pointer
    // over it.
    if (selected) return {0.12, 1.0, 1.0};
    if (hovering) return {0.06, 0.85, 0.85};
    return {0.0, 0.55, 0.65};
}

SettingsTabPill::SettingsTabPill(SettingsCategory category, std::function<void()> onTap, QWidget* parent)
    : AccessibleActionControl(parent), m_category(std::move(category)), m_onTap(std::move(onTap)) {
    setAccessibleRole(QAccessible::PageTab);
    setAccessibleName(m_category.title);
    // Compact enough that all eight pills fit across the narrowest window and the home window's tab.
    setFont(controlFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes only the look and does not run the tap callback, so markSelected() can be called from
// within that callback without a loop.
void SettingsTabPill::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QString SettingsTabPill::accessibleValue() const { return m_selected ? QStringLiteral("Selected") : QString(); }

// A title 50 pixels wide gives 8 + 13 + 5 + 50 + 9 = 85. paintControl() places the icon and the
// text with the same constants, so both must change together or titles get cut.
QSize SettingsTabPill::sizeHint() const {
    return {kPillLeading + kPillIcon + kPillGap + fontMetrics().horizontalAdvance(m_category.title) + kPillTrailing, 40};
}

void SettingsTabPill::activate() {
    if (m_onTap) m_onTap();
}

void SettingsTabPill::paintControl(QPainter& painter) {
    const PillLook shown = look();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAlpha(shown.backgroundAlpha));
    // Six pixels off the top and bottom leave 28 of the 40, and the radius of 14 is half of that,
    // which makes the ends fully round.
    const QRectF background = QRectF(rect()).adjusted(0, 6, 0, -6);
    painter.drawRoundedRect(background, 14, 14);
    const QRect icon(kPillLeading, (height() - kPillIcon) / 2, kPillIcon, kPillIcon);
    painter.drawPixmap(icon, symbolPixmap(m_category.icon, icon.size(), whiteAlpha(shown.iconAlpha), devicePixelRatioF()));
    painter.setPen(whiteAlpha(shown.textAlpha));
    // QRect::right() is the last column inside: the icon covers 8 to 20, so the text starts at 20
    // + 1 + 5 = 26.
    const int textLeft = icon.right() + 1 + kPillGap;
    painter.drawText(QRect(textLeft, 0, width() - textLeft - kPillTrailing, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_category.title);
}

// The pill acts on the press, not on the release. Other buttons go to the base class.
void SettingsTabPill::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    activate();
}

void SettingsTabPill::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AccessibleActionControl::enterEvent(event);
}

void SettingsTabPill::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    AccessibleActionControl::leaveEvent(event);
}

SettingsPillTabBar::SettingsPillTabBar(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setFixedHeight(40);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    // The trailing stretch packs the pills to the left; configure() inserts them before it.
    stack->addStretch(1);
}

// Replaces all pills and the callback. It selects none of the new pills, so a caller that wants a
// highlight calls markSelected() afterwards.
void SettingsPillTabBar::configure(const std::vector<SettingsCategory>& categories, std::function<void(int)> onSelect) {
    assertMainThread();
    m_onSelect = std::move(onSelect);
    auto* stack = static_cast<QHBoxLayout*>(layout());
    // A pill may be the one whose tap led here, so it goes once its event is over.
    for (SettingsTabPill* pill : m_pills) {
        stack->removeWidget(pill);
        pill->hide();
        pill->deleteLater();
    }
    m_pills.clear();
    // The pills' callbacks hold the bar through a QPointer, so a call that comes after the bar is
    // gone does nothing.
    QPointer<SettingsPillTabBar> bar(this);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const int index = static_cast<int>(i);
        auto* pill = new SettingsTabPill(categories[i], [bar, index] {
            if (bar && bar->m_onSelect) bar->m_onSelect(index);
        }, this);
        // The old pills have left the layout by now, so index 0 is in front of the stretch and
        // each further pill lands right after the one before.
        stack->insertWidget(index, pill, 0, Qt::AlignVCenter);
        m_pills.push_back(pill);
    }
}

// An index that matches no pill, such as -1, clears the highlight everywhere.
void SettingsPillTabBar::markSelected(int index) {
    for (std::size_t i = 0; i < m_pills.size(); ++i) m_pills[i]->setSelected(static_cast<int>(i) == index);
}

// Content pane

SettingsContentPane::SettingsContentPane(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setAutoFillBackground(true);
    QPalette background = darkSurfacePalette();
    background.setColor(QPalette::Window, SettingsTheme::windowBackground());
    setPalette(background);

    // A hidden parent for the marked widgets between two pages; as a child of the pane it is
    // destroyed with it, and so are the widgets still on it.
    m_shelf = new QWidget(this);
    m_shelf->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both bars are only hidden: the content still scrolls, and scrollToTop() works through the
    // vertical bar's value.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document follows the viewport's width, so long texts wrap instead of running off to the
    // side.
    m_scroll->setWidgetResizable(true);
    // Leaves the viewport unpainted so that the pane's own background shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(document);
    column->setContentsMargins(44, 60, 56, 40);
    column->setSpacing(28);
    m_title = textLabel(QString(), controlFont(29, QFont::Bold), SettingsTheme::labelText(), document);
    column->addWidget(m_title);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(20);
    column->addLayout(m_sections);
    // Takes up the spare height, so a short page stays at the top instead of spreading out.
    column->addStretch(1);
    m_scroll->setWidget(document);
}

SettingsSectionView* SettingsContentPane::addSection(const QString& title, std::vector<QWidget*> rows) {
    assertMainThread();
    auto* section = new SettingsSectionView(title, std::move(rows), m_scroll->widget());
    m_sections->addWidget(section);
    return section;
}

// The mark stays on the widget, so it survives each later clearSections() too. Whoever marks it
// must put it into a new row to bring it back from the shelf.
void SettingsContentPane::keepAcrossPages(QWidget* widget) { widget->setProperty(kKeepProperty, true); }

void SettingsContentPane::clearSections() {
    assertMainThread();
    // sections() returns a separate list, so taking sections out of the layout does not disturb
    // this loop.
    for (SettingsSectionView* section : sections()) {
        // The search goes through all levels. A marked widget inside another marked one would be
        // moved to the shelf on its own and lose its place, so only the outer one should carry the
        // mark.
        for (QWidget* kept : section->findChildren<QWidget*>()) {
            if (!kept->property(kKeepProperty).toBool()) continue;
            kept->hide();
            // Has to happen before the section is deleted, because a section takes its remaining
            // children with it.
            kept->setParent(m_shelf);
        }
        m_sections->removeWidget(section);
        section->hide();
        // A control inside may be the one whose handler led here.
        section->deleteLater();
    }
}

// Read from the layout on each call, in display order, so there is no second list to keep in step.
std::vector<SettingsSectionView*> SettingsContentPane::sections() const {
    std::vector<SettingsSectionView*> out;
    for (int i = 0; i < m_sections->count(); ++i)
        if (auto* section = qobject_cast<SettingsSectionView*>(m_sections->itemAt(i)->widget())) out.push_back(section);
    return out;
}

void SettingsContentPane::scrollToTop() { m_scroll->verticalScrollBar()->setValue(0); }

} // namespace brimlark
