#pragma once
// A rounded, faintly lighter panel stacking rows of settings with hairline separators between them.
// Rows can be hidden and shown again; a hidden row takes its separator with it and takes no space.
// The recording sidebar's cards are a faint white over its panel with hairlines from the rows'
// inset; a surface with its own palette (the settings window) gives the card its look.

#include <QColor>
#include <QWidget>

#include <map>
#include <vector>

class QVBoxLayout;

namespace brimlark {

// Every row made by SettingsRow is one of these.
class RowContainer final : public QWidget {
    Q_OBJECT
public:
    explicit RowContainer(QWidget* parent = nullptr) : QWidget(parent) {}
};

// How a card is drawn: its fill and edge, and its separators' colour and where they start.
struct SettingsCardLook {
    QColor fill;
    QColor border;  // none when fully transparent
    double borderWidth = 0;
    double cornerRadius = 14;
    QColor separator;
    int separatorInset = 0;

    // The recording sidebar's card.
    static SettingsCardLook sidebar();
    bool operator==(const SettingsCardLook&) const = default;
};

class SettingsCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 14;
    static constexpr int separatorInset = 14;

    explicit SettingsCard(std::vector<QWidget*> rows, QWidget* parent = nullptr);
    SettingsCard(std::vector<QWidget*> rows, SettingsCardLook look, QWidget* parent = nullptr);

    const SettingsCardLook& look() const { return m_look; }

    // Shows or hides row `index` and the separator above it; an index outside the rows is ignored.
    void setRowVisible(int index, bool visible);

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    QWidget* row(int index) const;
    // The separator above row `index` (every row but the first has one), or null.
    QWidget* separatorAbove(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsCardLook m_look;
    std::vector<QWidget*> m_rows;
    std::map<int, QWidget*> m_separators;
};

namespace SettingsRow {

constexpr int standardHeight = 40;
constexpr int horizontalInset = 14;

// An optional symbol, a title and a trailing control. With `stretchTrailing` the control fills the
// width left after the title (sliders, pop-up buttons); otherwise it keeps its size at the trailing
// edge (switches). The control is announced with the title.
RowContainer* standard(const QString& symbol, const QString& title, QWidget* trailing, bool stretchTrailing);

// Any view with the card's horizontal insets and `verticalPadding` above and below.
RowContainer* custom(QWidget* view, int verticalPadding);

} // namespace SettingsRow

} // namespace brimlark
