#pragma once
// The clickable pieces of the content windows: asset rows with their status badge, the
// "Export to…" pill, chapter rows, the coming-soon placeholder, intent cards and the rows of
// the transformation window. Each shows a white fill that follows the pointer (see
// ContentWindowLooks) and the pointing hand over it; the pill and the cards hold their pressed
// look for a moment before they act, so a quick click is still seen.

#include "app/controls/AccessibleActionControl.h"
#include "app/core/ContentMetadata.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace brimlark {

// A hover-and-press control: `hovering` follows the pointer, leaving clears `pressed` too.
class ContentClickable : public AccessibleActionControl {
    Q_OBJECT
public:
    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_pressed; }

protected:
    explicit ContentClickable(QWidget* parent);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Shows the pressed look, then after `delayMs` on the main thread clears it and runs `then`,
    // unless the widget is gone by then.
    void pressThenRelease(int delayMs, std::function<void()> then);

    bool m_hovering = false;
    bool m_pressed = false;
};

// A small rounded label naming an asset's status ("Ready", "Coming soon" …).
class StatusBadge final : public QWidget {
    Q_OBJECT
public:
    StatusBadge(ContentAssetStatus status, QWidget* parent);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_tint;
};

class AssetRow final : public ContentClickable {
    Q_OBJECT
public:
    AssetRow(ContentAsset asset, QWidget* parent);
    const ContentAsset& asset() const { return m_asset; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    double fillOpacity() const;
    StatusBadge* badge() const { return m_badge; }
    std::function<void()> onClick;

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ContentAsset m_asset;
    StatusBadge* m_badge;
    bool m_selected = false;
};

class ExportPillButton final : public ContentClickable {
    Q_OBJECT
public:
    static constexpr int kReleaseDelayMs = 50;
    explicit ExportPillButton(QWidget* parent);
    double fillOpacity() const;
    QString label() const;
    QSize sizeHint() const override;
    std::function<void()> onClick;

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class ChapterRow final : public ContentClickable {
    Q_OBJECT
public:
    ChapterRow(Chapter chapter, QWidget* parent);
    const Chapter& chapter() const { return m_chapter; }
    double fillOpacity() const;
    std::function<void(double startSeconds)> onClick;

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Chapter m_chapter;
};

// Stands where an asset that cannot be made yet would show.
class ComingSoonView final : public QWidget {
    Q_OBJECT
public:
    ComingSoonView(QString assetTitle, QString statusText, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_status;
};

// What a recording is for: one of the intents, or none for a purpose of the user's own.
struct IntentSelection {
    std::optional<RecordingIntent> intent;
    bool isCustom() const { return !intent; }
    bool operator==(const IntentSelection&) const = default;
};

class IntentCard final : public ContentClickable {
    Q_OBJECT
public:
    static constexpr int kReleaseDelayMs = 60;
    IntentCard(IntentSelection selection, QWidget* parent);
    const IntentSelection& selection() const { return m_selection; }
    void setSelected(bool selected);
    bool isSelected() const { return m_isSelected; }
    double fillOpacity() const;
    std::function<void(const IntentSelection&)> onSelect;
    std::function<void(const IntentSelection&)> onCommit;

    void activate() override;
    QString accessibleValue() const override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    IntentSelection m_selection;
    bool m_isSelected = false;
};

// One step of the transformation window with its state icon (a spinner while it runs).
class TransformationTaskRow final : public QWidget {
    Q_OBJECT
public:
    enum class State { pending, running, done, failed };
    TransformationTaskRow(QString title, QWidget* parent);
    QString titleText() const { return m_title; }
    State state() const { return m_state; }
    QString detailText() const { return m_detail; }
    void setState(State state, QString detail = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_detail;
    State m_state = State::pending;
    QTimer* m_spinner;
    int m_spinnerAngle = 0;
};

} // namespace brimlark
