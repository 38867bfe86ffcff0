#include "app/home/CaptureLibraryView.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/Theme.h"
#include "app/home/HomeRules.h"
#include "app/home/HomeTheme.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace brimlark {

AdaptiveCardGridView::AdaptiveCardGridView(std::vector<Capture> captures, CardMaker makeCard, double minCardWidth,
                                           double cardHeight, double spacing, QWidget* parent)
    : QWidget(parent), captures_(std::move(captures)), makeCard_(std::move(makeCard)), minCardWidth_(minCardWidth),
      cardHeight_(cardHeight), spacing_(spacing), height_(int(std::ceil(cardHeight))) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QWidget*> AdaptiveCardGridView::cards() const {
    std::vector<QWidget*> cards;
    cards.reserve(made_.size());
    for (const auto& [index, card] : made_) cards.push_back(card);
    return cards;
}

int AdaptiveCardGridView::heightForWidth(int width) const {
    const auto layout = cardGridLayout(width, captures_.size(), {minCardWidth_, cardHeight_, spacing_});
    return layout ? int(std::ceil(layout->height)) : height_;
}

QSize AdaptiveCardGridView::sizeHint() const { return {int(minCardWidth_), height_}; }

void AdaptiveCardGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCards();
}

void AdaptiveCardGridView::layoutCards() {
    if (placeFrames()) setVisibleArea(visibleArea_);
}

bool AdaptiveCardGridView::placeFrames() {
    // A grid not laid out yet (its window never shown) is measured at one card's width.
    const int width = std::max(this->width(), int(minCardWidth_));
    if (width == framesWidth_ && frames_.size() == captures_.size()) return true;
    const auto layout = cardGridLayout(width, captures_.size(), {minCardWidth_, cardHeight_, spacing_});
    if (!layout) return false;
    frames_ = layout->frames;
    framesWidth_ = width;
    for (const auto& [index, card] : made_) card->setGeometry(frames_[index].toAlignedRect());
    const int required = int(std::ceil(layout->height));
    if (required != height_) {
        height_ = required;
        updateGeometry();
    }
    return true;
}

void AdaptiveCardGridView::setVisibleArea(const QRect& area) {
    visibleArea_ = area;
    if (!placeFrames()) return;
    // Half a screen more each way (a row at least), so a scroll finds its next cards made.
    const int margin = std::max(area.height() / 2, int(cardHeight_));
    const QRect wanted = area.isEmpty() ? QRect() : area.adjusted(0, -margin, 0, margin);
    const auto isWanted = [&](std::size_t index) { return wanted.intersects(frames_[index].toAlignedRect()); };
    for (auto it = made_.begin(); it != made_.end();) {
        QWidget* card = it->second;
        // The card with the keyboard focus, or under the pointer, stays while it acts.
        if (isWanted(it->first) || card->hasFocus() || card->underMouse()) {
            ++it;
            continue;
        }
        // Later, not now: the event that scrolled may be on its way through this card.
        card->hide();
        card->deleteLater();
        it = made_.erase(it);
    }
    bool madeAny = false;
    for (std::size_t index = 0; index < captures_.size(); ++index) {
        if (!isWanted(index) || made_.contains(index)) continue;
        QWidget* card = makeCard_(captures_[index]);
        card->setParent(this);
        card->setGeometry(frames_[index].toAlignedRect());
        card->show();
        made_.emplace(index, card);
        madeAny = true;
    }
    if (!madeAny) return;
    // Tab goes through the cards in the grid's order, however late each was made.
    QWidget* previous = nullptr;
    for (const auto& [index, card] : made_) {
        if (previous) QWidget::setTabOrder(previous, card);
        previous = card;
    }
}

CaptureLibraryView::CaptureLibraryView(QWidget* parent) : QWidget(parent) {
    applyDarkSurfaceLook(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 44, 0, 0);
    outer->setSpacing(0);

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(44, 0, 44, 0);
    controls->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(homeLabel(QStringLiteral("Captures"), controlFont(26, QFont::DemiBold), Qt::white, this));
    titles->addWidget(homeLabel(QStringLiteral("Stored on this computer"), controlFont(13, QFont::Normal),
                                 HomeTheme::secondaryText(), this));
    header->addLayout(titles);
    header->addStretch(1);
    // The system font: its digits are already all one width, which is all the count asks of a font.
    count_ = homeLabel(QString(), controlFont(12, QFont::Normal), HomeTheme::secondaryText(), this);
    header->addWidget(count_);
    controls->addLayout(header);
    controls->addSpacing(10);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search names and tags"));
    search_->setAccessibleName(QStringLiteral("Search captures"));
    search_->setFont(controlFont(13, QFont::Normal));
    search_->setFixedHeight(34);
    search_->setClearButtonEnabled(true);
    controls->addWidget(search_);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    filters_ = new QButtonGroup(this);
    filters_->setExclusive(true);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (std::size_t i = 0; i < kLibraryFilterChoices.size(); ++i) {
        auto* segment = new QPushButton(QString::fromLatin1(kLibraryFilterChoices[i].title), this);
        segment->setCheckable(true);
        segment->setChecked(libraryFilterAt(int(i)) == query_.filter);
        segment->setAccessibleDescription(QStringLiteral("Capture type"));
        // Room either side of the word, so "Screenshots" does not touch its segment's edges.
        segment->setMinimumWidth(segment->sizeHint().width() + 16);
        filters_->addButton(segment, int(i));
        segments->addWidget(segment);
    }
    joinSegments(filters_->buttons());
    row->addLayout(segments);
    row->addStretch(1);
    sort_ = new QComboBox(this);
    for (const auto& choice : kLibrarySortChoices) sort_->addItem(QString::fromLatin1(choice.title), choice.raw);
    sort_->setAccessibleName(QStringLiteral("Sort captures"));
    row->addWidget(sort_);
    controls->addLayout(row);
    outer->addLayout(controls);
    outer->addSpacing(28);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    results_ = new QWidget;
    resultsLayout_ = new QVBoxLayout(results_);
    resultsLayout_->setContentsMargins(44, 0, 44, 40);
    resultsLayout_->setSpacing(32);
    scroll_->setWidget(results_);
    results_->setAutoFillBackground(false);  // after setWidget, which turns it on
    outer->addWidget(scroll_, 1);

    // The shown part changes when the document moves under the viewport (a scroll), when it or
    // the viewport changes size, and when its sections are laid out again.
    results_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, &CaptureLibraryView::searchChanged);
    connect(filters_, &QButtonGroup::idClicked, this, &CaptureLibraryView::filterChanged);
    connect(sort_, &QComboBox::currentIndexChanged, this, &CaptureLibraryView::sortChanged);
}

bool CaptureLibraryView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == results_ && type == QEvent::Move) {
        updateVisibleCards();
    } else if ((watched == results_ && (type == QEvent::Resize || type == QEvent::LayoutRequest)) ||
               (watched == scroll_->viewport() && type == QEvent::Resize)) {
        // Once the layout has placed every section.
        if (!visibleUpdatePending_) {
            visibleUpdatePending_ = true;
            QTimer::singleShot(0, this, [this] {
                visibleUpdatePending_ = false;
                updateVisibleCards();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CaptureLibraryView::updateVisibleCards() {
    QWidget* viewport = scroll_->viewport();
    for (AdaptiveCardGridView* grid : grids()) {
        if (viewport->isVisible()) {
            const QPoint origin = grid->mapTo(viewport, QPoint(0, 0));
            grid->setVisibleArea(QRect(-origin, viewport->size()).intersected(grid->rect()));
        } else {
            // Not laid out on screen yet: the cards of the first screen, so they are ready when shown.
            const int top = grid->mapTo(results_, QPoint(0, 0)).y();
            grid->setVisibleArea(QRect(0, -top, std::max(grid->width(), 1), std::max(height(), 1)));
        }
    }
}

void CaptureLibraryView::searchChanged(const QString& text) {
    query_.search = text.toStdString();
    rebuildResults(true);
}

void CaptureLibraryView::filterChanged(int index) {
    query_.filter = libraryFilterAt(index);
    rebuildResults(true);
}

void CaptureLibraryView::sortChanged(int index) {
    query_.sort = librarySortAt(index);
    rebuildResults(true);
}

void CaptureLibraryView::rebuildResults(bool resetScroll) {
    assertMainThread();
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The old sections leave at once and are deleted once the event that led here is over (a
    // click on one of their cards may be it). Their pending thumbnails are dropped with them.
    while (QLayoutItem* item = resultsLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    const auto groups = query_.groups(captures, now(), QTimeZone::systemTimeZone());
    std::size_t shown = 0;
    for (const auto& group : groups) shown += group.captures.size();
    const QString countText = libraryCountText(shown, captures.size());
    count_->setText(countText);
    count_->setAccessibleName(countText);

    const QPointer<CaptureLibraryView> self(this);
    const auto open = [self](const Capture& capture) {
        if (self && self->onOpen) self->onOpen(capture);
    };
    for (const auto& group : groups) {
        auto* section = new QWidget(results_);
        auto* layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* title = homeLabel(QString::fromStdString(group.title), controlFont(13, QFont::Medium),
                                 HomeTheme::secondaryText(), section);
        title->setObjectName(QStringLiteral("sectionTitle"));
        layout->addWidget(title);
        const auto makeCard = [open](const Capture& capture) -> QWidget* { return new LibraryCard(capture, open); };
        layout->addWidget(new AdaptiveCardGridView(group.captures, makeCard, 240, 200, 18, section));
        resultsLayout_->addWidget(section);
        section->show();  // now, so the measuring below counts it
    }
    if (groups.empty()) {
        const EmptyStateText texts = libraryEmptyState(captures.size());
        auto* block = new QWidget(results_);
        block->setObjectName(QStringLiteral("emptyState"));
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* title = homeLabel(texts.title, controlFont(17, QFont::Medium), Qt::white, block);
        title->setObjectName(QStringLiteral("emptyTitle"));
        auto* detail = homeLabel(texts.detail, controlFont(13, QFont::Normal), HomeTheme::secondaryText(), block);
        detail->setObjectName(QStringLiteral("emptyDetail"));
        detail->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(detail);
        resultsLayout_->addWidget(block);
        block->show();
    }
    resultsLayout_->addStretch(1);
    // Lay the new content out now, so the kept scroll position has room to stay.
    // The grids' heights follow their width, which leaves the document's minimum size alone, so
    // the scroll area is told itself to measure the document again.
    QCoreApplication::sendPostedEvents(results_, QEvent::LayoutRequest);
    QEvent measure(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &measure);
    if (resetScroll) {
        scroll_->verticalScrollBar()->setValue(0);
    } else {
        scroll_->verticalScrollBar()->setValue(scrolled);
    }
    updateVisibleCards();
    // Then every other shown capture's picture, in the order shown, for the disk cache: the next
    // showing, and a scroll down there, find it made.
    std::vector<std::pair<CaptureKind, ThumbnailKey>> rest;
    rest.reserve(shown);
    for (const auto& group : groups) {
        for (const auto& capture : group.captures) {
            if (auto key = thumbnailKey(capture.path)) rest.emplace_back(capture.kind, std::move(*key));
        }
    }
    ThumbnailStore::shared().prefetch(std::move(rest));
}

std::vector<AdaptiveCardGridView*> CaptureLibraryView::grids() const {
    const auto found = results_->findChildren<AdaptiveCardGridView*>();
    return {found.begin(), found.end()};
}

std::vector<QString> CaptureLibraryView::sectionTitles() const {
    std::vector<QString> titles;
    for (auto* label : results_->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) titles.push_back(label->text());
    return titles;
}

std::optional<std::pair<QString, QString>> CaptureLibraryView::emptyState() const {
    auto* title = results_->findChild<QLabel*>(QStringLiteral("emptyTitle"));
    auto* detail = results_->findChild<QLabel*>(QStringLiteral("emptyDetail"));
    if (!title || !detail) return std::nullopt;
    return std::make_pair(title->text(), detail->text());
}

} // namespace brimlark
