#pragma once
// The drawn controls of the share-recording sheet: its pill and round buttons, the destination tiles
// with their Connect chip, the quick-action rows, the channel list and the small round badges. Hover
// and press looks come from enter, leave, press and release events; a click is a release inside.

#include "ShareDestination.h"

#include "app/controls/AccessibleActionControl.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace brimlark {

// The sheet's orange.
QColor shareSheetAccent();

// The press rule of the sheet's buttons, rows and tiles: hover from enter and leave, and a click
// (onClick) on a left release inside an enabled control.
class SheetPressControl : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit SheetPressControl(QWidget* parent = nullptr);

    std::function<void()> onClick;
    bool isHovering() const { return m_hovering; }
    void activate() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_hovering = false;
};

// A capsule button: primary (orange, white title) or secondary (faint white, bordered).
class SharePillButton final : public SheetPressControl {
    Q_OBJECT
public:
    SharePillButton(const QString& title, bool primary, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    bool isPrimary() const { return m_primary; }
    // Corner radius for a height: half of it, at most 12.
    static double cornerRadius(double height);

    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_title;
    bool m_primary;
};

// A round button showing one symbol: close, back and refresh.
class CircularIconButton final : public SheetPressControl {
    Q_OBJECT
public:
    CircularIconButton(const QString& symbol, int pointSize, int side, const QString& accessibleName,
                       QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintControl(QPainter& painter) override;

private:
    QString m_symbol;
    int m_pointSize;
};

// The orange "Connect" chip of an unconnected tile.
class ConnectChipButton final : public SheetPressControl {
    Q_OBJECT
public:
    explicit ConnectChipButton(QWidget* parent = nullptr);

protected:
    void paintControl(QPainter& painter) override;
};

// What a release on a tile does.
enum class TileRelease { nothing, open, connect };
TileRelease tileRelease(bool insideTile, bool insideConnectChip, bool connected, ShareDestination destination);

// One destination of the grid: a tinted badge with its symbol and title, dimmed with a Connect
// chip while its tool is not connected.
class DestinationTile final : public SheetPressControl {
    Q_OBJECT
public:
    DestinationTile(ShareDestination destination, bool connected, QWidget* parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onConnect;

    ShareDestination destination() const { return m_destination; }
    bool isConnected() const { return m_connected; }
    ConnectChipButton* connectButton() const { return m_connectButton; }
    bool isPressed() const { return m_pressed; }
    // White at 0.14 while pressed, 0.09 while hovered, else 0.04.
    double backgroundAlpha() const { return m_pressed ? 0.14 : isHovering() ? 0.09 : 0.04; }

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ShareDestination m_destination;
    bool m_connected;
    bool m_pressed = false;
    ConnectChipButton* m_connectButton = nullptr;
};

// "Embed video", "Create clip", "Download video".
class QuickActionRow final : public SheetPressControl {
    Q_OBJECT
public:
    QuickActionRow(const QString& title, const QString& symbol, QWidget* parent = nullptr);

protected:
    void paintControl(QPainter& painter) override;

private:
    QString m_title;
    QString m_symbol;
};

// A filled rounded square or circle with a symbol (or a number) in the middle.
class SymbolBadge final : public QWidget {
    Q_OBJECT
public:
    SymbolBadge(const QString& symbol, QColor fill, int side, double radius, int symbolSize, QWidget* parent = nullptr);
    // A number instead of a symbol (the connect pane's steps).
    void setNumber(int number);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_fill;
    double m_radius;
    int m_symbolSize;
    int m_number = 0;
};

// The Slack pane's channel rows, drawn by one widget so that thousands of channels cost one paint of
// the rows in view. A row is 30 high with 2 between rows.
class ChannelListView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    static constexpr int rowSpacing = 2;

    struct Row {
        QString name;
        bool isPrivate = false;
        bool selected = false;
    };

    explicit ChannelListView(QWidget* parent = nullptr);
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return m_rows; }
    // The row under the pointer; -1 for none.
    int hoveredRow() const { return m_hovered; }
    // The row at a point of the view; -1 between or past the rows.
    int rowAt(QPoint point) const;
    QRect rowRect(int row) const;

    // Called with the row released on.
    std::function<void(int row)> onRowClicked;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(int row);

    std::vector<Row> m_rows;
    int m_hovered = -1;
    int m_pressed = -1;
};

} // namespace brimlark
