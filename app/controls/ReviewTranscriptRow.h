#pragma once
// One line of a transcript: a timestamp and the sentence, editable in place, with a delete button
// shown on hover. A click on the row outside the text reports the row to its owner (which seeks the
// player there). Owners rebuild rows wholesale when the transcript changes.

#include "AccessibleActionControl.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QTextEdit;

namespace brimlark {

// What the row shows for its flags.
struct ReviewTranscriptRowLook {
    bool hovering = false;
    bool editing = false;
    bool deletable = false;

    QColor background() const;
    bool deleteButtonVisible() const { return hovering && deletable && !editing; }
    // The text field's highlight while editing: a faint fill and an accent border.
    QColor fieldFill() const;
    QColor fieldBorder() const;

    bool operator==(const ReviewTranscriptRowLook&) const = default;
};

class ReviewTranscriptRow final : public AccessibleActionControl {
    Q_OBJECT
public:
    // Without onEdit the text is read-only; without onDelete the delete button never shows.
    ReviewTranscriptRow(const QString& timestamp, const QString& text, std::function<void(const QString&)> onEdit,
                        std::function<void()> onDelete, std::function<void()> onClick, QWidget* parent = nullptr);

    const ReviewTranscriptRowLook& look() const { return m_look; }
    QString text() const;
    QString committedText() const { return m_committedText; }
    QTextEdit* body() const { return m_body; }
    AccessibleActionControl* deleteButton() const { return m_deleteButton; }

    void activate() override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginEditing();
    void endEditing();
    void setLook(ReviewTranscriptRowLook look);
    void layoutPieces(int width);
    int bodyHeight(int bodyWidth) const;

    std::function<void(const QString&)> m_onEdit;
    std::function<void()> m_onDelete;
    std::function<void()> m_onClick;
    QLabel* m_timestamp;
    QTextEdit* m_body;
    AccessibleActionControl* m_deleteButton;
    ReviewTranscriptRowLook m_look;
    QString m_committedText;
};

} // namespace brimlark
