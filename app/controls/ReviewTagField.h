#pragma once
// The tag editor of the review window: the recording's tags as removable chips that wrap over as
// many rows as needed, then a "+ Add tag" link that turns into a small inline entry. New entries are
// trimmed and lower-cased; every change reports the whole list once through tagsChanged().

#include "AccessibleActionControl.h"

#include <QLineEdit>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace brimlark {

// Measures a chip label's text in pixels. The field measures with its chip font unless a test
// installs another; a non-finite or negative answer counts as 0.
using TagLabelMeasure = std::function<double(const QString& text)>;

// Where the flow puts each chip and the trailing control (add link or entry), and the field's height.
struct TagFlowLayout {
    QList<QRectF> chips;
    QRectF trailing;
    double height = 0;

    bool operator==(const TagFlowLayout&) const = default;
};

inline constexpr double tagRowHeight = 26;
inline constexpr double tagGap = 6; // between neighbours in a row and between rows

// Chips in order, wrapping to a new row when one would pass `width`; a chip wider than the field
// sits alone on its row and runs past the edge. No layout (nullopt) for a width that is not positive.
std::optional<TagFlowLayout> layoutTagFlow(double width, const QStringList& tags, const TagLabelMeasure& measure,
                                           double trailingWidth);

// The inline entry: a borderless pill with 9 px text margins. Escape emits cancelled().
class PillTextFieldCell final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int inset = 9;
    explicit PillTextFieldCell(QWidget* parent = nullptr);

signals:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// One tag: its text and a small cross; only the cross does something (it calls onRemove).
class TagChip final : public QWidget {
public:
    explicit TagChip(const QString& text, QWidget* parent = nullptr);

    std::function<void()> onRemove;

    QString text() const { return m_text; }
    QLabel* label() const { return m_label; }
    AccessibleActionControl* removeIcon() const { return m_removeIcon; }
    void remove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    QLabel* m_label;
    AccessibleActionControl* m_removeIcon;
};

class ReviewTagField final : public QWidget {
    Q_OBJECT
public:
    // The starting tags are shown as given, without normalising.
    explicit ReviewTagField(const QStringList& tags, QWidget* parent = nullptr);

    const QStringList& tags() const { return m_tags; }
    const QList<TagChip*>& chips() const { return m_chips; }
    AccessibleActionControl* addButton() const { return m_addButton; }
    PillTextFieldCell* editField() const { return m_editField; }
    bool isEntering() const;

    // Replaces how labels are measured; an empty measure restores the chip font's.
    void setLabelMeasure(TagLabelMeasure measure);

    // Removes every tag equal to `tag`.
    void removeTag(const QString& tag);
    void beginAdding();
    // Adds the entry (trimmed, lower case) unless it is blank or already present, and closes it.
    void commitNewTag();
    void cancelAdding();

signals:
    void tagsChanged(const QStringList& tags);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChips();
    void closeEntry();
    void relayout();
    double measureLabel(const QString& text) const;

    QStringList m_tags;
    QList<TagChip*> m_chips;
    AccessibleActionControl* m_addButton;
    PillTextFieldCell* m_editField;
    TagLabelMeasure m_measure;
};

} // namespace brimlark
