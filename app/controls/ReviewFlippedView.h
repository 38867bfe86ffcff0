#pragma once
// The document view of the review window's scroll areas: a column laid out from the top. When the
// scroll area stretches the view taller than its content, the spare room goes below the content, so
// a short document stays at the top instead of spreading or centring.

#include <QWidget>

class QVBoxLayout;

namespace brimlark {

class ReviewFlippedView final : public QWidget {
    Q_OBJECT
public:
    explicit ReviewFlippedView(QWidget* parent = nullptr);

    // The column the document's views are added to, top first.
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

} // namespace brimlark
