#pragma once
// The Captures tab: a header with a live count, a search field, the type filter and the sort
// choice, and below them titled day sections, each a grid of capture cards. Matching, order and
// sections come from CaptureLibraryQuery; the view only turns its groups into sections.

#include "app/core/CaptureLibraryQuery.h"
#include "app/home/HomeControls.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace brimlark {

// Cards of at least 240 wide stretched across each row; its height follows its rows. Only the
// cards in or near the part of the grid on screen exist as widgets: they are made as they scroll
// into view and thrown away as they leave it (a focused one or one under the pointer stays), so a
// library of any size costs the widgets and pictures of a screenful.
class AdaptiveCardGridView final : public QWidget {
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget*(const Capture&)>;
    AdaptiveCardGridView(std::vector<Capture> captures, CardMaker makeCard, double minCardWidth, double cardHeight,
                         double spacing, QWidget* parent = nullptr);
    const std::vector<Capture>& captures() const { return captures_; }
    // The cards that exist now, in the grid's order.
    std::vector<QWidget*> cards() const;
    int requiredHeight() const { return height_; }
    // The height its rows need at a width, so layouts and the scroll area size it in one pass.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The part of the grid on screen, in its own coordinates (empty: none of it); cards are made
    // for it and the space around it.
    void setVisibleArea(const QRect& area);
    // Places the cards for the current width (run on every resize).
    void layoutCards();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The cards' frames at the current width; false when there are none to place.
    bool placeFrames();

    std::vector<Capture> captures_;
    CardMaker makeCard_;
    std::map<std::size_t, QWidget*> made_;  // by index into captures_
    std::vector<QRectF> frames_;
    int framesWidth_ = -1;
    QRect visibleArea_;
    double minCardWidth_, cardHeight_, spacing_;
    int height_;
};

class CaptureLibraryView final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureLibraryView(QWidget* parent = nullptr);

    std::function<void(const Capture&)> onOpen;
    std::vector<Capture> captures;
    const CaptureLibraryQuery& query() const { return query_; }

    // Rebuilds every section from `captures` and the query; the host keeps the scroll where it is.
    void rebuildResults(bool resetScroll);

    // The controls, for tests and the demo tool; changes by the user come through them.
    QLineEdit* searchField() const { return search_; }
    QButtonGroup* filterGroup() const { return filters_; }
    QComboBox* sortChoice() const { return sort_; }
    QLabel* countLabel() const { return count_; }
    QScrollArea* scrollArea() const { return scroll_; }
    std::vector<AdaptiveCardGridView*> grids() const;
    std::vector<QString> sectionTitles() const;
    // The empty-state title and detail, when shown.
    std::optional<std::pair<QString, QString>> emptyState() const;

    // The clock the day sections are taken from; the system's unless told.
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells each grid which part of it the scroll area shows.
    void updateVisibleCards();
    void searchChanged(const QString& text);
    void filterChanged(int index);
    void sortChanged(int index);

    CaptureLibraryQuery query_;
    QLineEdit* search_;
    QButtonGroup* filters_;
    QComboBox* sort_;
    QLabel* count_;
    QScrollArea* scroll_;
    QWidget* results_;
    QVBoxLayout* resultsLayout_;
    bool visibleUpdatePending_ = false;
};

} // namespace brimlark
