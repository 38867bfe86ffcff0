#pragma once
// One line of plain text shortened to its width (at the end or in the middle), keeping the whole
// text for whoever reads it: paths and status lines in the sheets and the settings pages.

#include <QLabel>

namespace brimlark {

class ElidedLabel final : public QLabel {
public:
    ElidedLabel(Qt::TextElideMode mode, const QFont& font, const QColor& color, QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    Qt::TextElideMode m_mode;
    QString m_fullText;
};

} // namespace brimlark
