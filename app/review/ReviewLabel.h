#pragma once
// The review window's text lines (reviewLabel lives with the review kit in app/controls, where the
// trim editor uses it too), and wrapping labels that keep the height of their text.

#include "app/controls/ReviewLabel.h"

#include <QEvent>

namespace brimlark {

// Keeps a wrapping label as tall as its text at the width it gets: the top-aligned document columns
// give their views their preferred height, which for wrapped text is the height at its preferred width.
class WrappedLabelHeight final : public QObject {
public:
    explicit WrappedLabelHeight(QLabel* label) : QObject(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* label = static_cast<QLabel*>(watched);
            const int height = label->heightForWidth(label->width());
            if (height > 0 && height != label->minimumHeight()) label->setMinimumHeight(height);
        }
        return false;
    }
};

inline void keepWrappedLabelHeight(QLabel* label) { new WrappedLabelHeight(label); }

// A plain-text label that wraps and keeps the height of its text.
inline QLabel* reviewWrappingLabel(const QString& text, const QFont& font, const QColor& color) {
    QLabel* label = reviewLabel(text, font, color);
    label->setWordWrap(true);
    keepWrappedLabelHeight(label);
    return label;
}

} // namespace brimlark
