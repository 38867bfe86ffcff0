#pragma once
// The home window's clickable pieces. Each is an AccessibleActionControl that draws itself with
// QPainter in the home theme, shows the pointing hand, tracks hover by enter and leave, and puts
// its action in activate() so keys and assistive technology press it like a click.
//
// Press rules: sidebar rows, link rows, links, the account tile, sign-in buttons, capture rows and
// cards act on the press itself; the pill button and the start card's tiles act on a release
// inside them, so a press dragged out does nothing.

#include "app/cloud/CloudAuthSession.h"
#include "app/controls/AccessibleActionControl.h"
#include "app/core/CaptureModel.h"
#include "app/home/CaptureThumbnails.h"
#include "app/recording-surfaces/RecordingHUD.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace brimlark {

// A label of plain text (names and addresses from outside are never read as markup).
QLabel* homeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

enum class HomeTab { home = 0, library = 1, settings = 2 };
inline constexpr std::array<HomeTab, 3> kAllHomeTabs{HomeTab::home, HomeTab::library, HomeTab::settings};
QString homeTabTitle(HomeTab tab);
QString homeTabSymbol(HomeTab tab);

// The shared hover and cursor behaviour.
class HomeHoverControl : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit HomeHoverControl(QWidget* parent = nullptr);
    bool isHovering() const { return hovering_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual void hoverChanged() { update(); }

    bool hovering_ = false;
};

// A control that acts when the mouse goes down on it.
class HomePressControl : public HomeHoverControl {
    Q_OBJECT
public:
    explicit HomePressControl(std::function<void()> action, QWidget* parent = nullptr);
    void activate() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    std::function<void()> action_;
};

// A control that acts when the mouse is released inside it, and shows its pressed state meanwhile.
class HomeReleaseControl : public HomeHoverControl {
    Q_OBJECT
public:
    explicit HomeReleaseControl(std::function<void()> action, QWidget* parent = nullptr);
    void activate() override;
    bool isPressed() const { return pressed_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    std::function<void()> action_;
    bool pressed_ = false;
};

class SidebarRowView final : public HomePressControl {
    Q_OBJECT
public:
    SidebarRowView(HomeTab tab, std::function<void(HomeTab)> onTap, QWidget* parent = nullptr);
    HomeTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QColor background() const;
    QString accessibleValue() const override { return selected_ ? QStringLiteral("Selected") : QString(); }
    bool accessibleSelected() const override { return selected_; }

protected:
    void paintControl(QPainter& painter) override;

private:
    HomeTab tab_;
    bool selected_ = false;
};

class SidebarLinkRowView final : public HomePressControl {
    Q_OBJECT
public:
    SidebarLinkRowView(const QString& title, const QString& symbol, std::function<void()> onTap,
                       QWidget* parent = nullptr);

protected:
    void paintControl(QPainter& painter) override;

private:
    QString title_;
    QString symbol_;
};

// A text link in the light accent; white under the pointer.
class LinkButton final : public HomePressControl {
    Q_OBJECT
public:
    LinkButton(const QString& title, std::function<void()> onClick, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;

private:
    QString title_;
};

// The accent pill ("Open settings…").
class PillButton final : public HomeReleaseControl {
    Q_OBJECT
public:
    PillButton(const QString& title, const QString& shortcut, std::function<void()> onClick, QWidget* parent = nullptr);
    QColor background() const;

protected:
    void paintControl(QPainter& painter) override;

private:
    QString title_;
    QString shortcut_;
};

// The sidebar's account tile: who is signed in, or "Sign in".
class AvatarTileView final : public HomePressControl {
    Q_OBJECT
public:
    explicit AvatarTileView(QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap) { action_ = std::move(onTap); }
    void setSession(const std::optional<CloudAuthSession>& session);
    bool isSignedIn() const { return signedIn_; }
    QString title() const { return title_; }
    double backgroundAlpha() const;

protected:
    void paintControl(QPainter& painter) override;

private:
    bool signedIn_ = false;
    QString title_;
};

class SignInProviderButton final : public HomePressControl {
    Q_OBJECT
public:
    enum class Provider { apple, google };
    SignInProviderButton(Provider provider, std::function<void()> onTap, QWidget* parent = nullptr);
    Provider provider() const { return provider_; }
    // The glyph beside the text; empty when it could not be made (the button still works).
    const QPixmap& glyph() const { return glyph_; }

protected:
    void paintControl(QPainter& painter) override;

private:
    Provider provider_;
    QPixmap glyph_;
};

// The brand mark: a ring crossed by three lines, white, on a 24-unit grid.
class GradientDotView final : public QWidget {
    Q_OBJECT
public:
    explicit GradientDotView(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The start card's accent ring with its centred dot.
class GradientCircleView final : public QWidget {
    Q_OBJECT
public:
    explicit GradientCircleView(QWidget* parent = nullptr);
    QRectF dotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct ChoiceTileLook {
    QColor fill;
    QColor border;
};
ChoiceTileLook choiceTileLook(bool pressed, bool hovering);

class RecordingChoiceButton final : public HomeReleaseControl {
    Q_OBJECT
public:
    RecordingChoiceButton(const QString& title, const QString& subtitle, const QString& symbol, bool showsChevron,
                          std::function<void()> onClick, QWidget* parent = nullptr);
    ChoiceTileLook look() const { return choiceTileLook(pressed_, hovering_); }
    bool showsChevron() const { return chevron_; }
    QString title() const { return title_; }

protected:
    void paintControl(QPainter& painter) override;

private:
    QString title_;
    QString subtitle_;
    QString symbol_;
    bool chevron_;
};

// "Start a recording": four tiles (Area, Window, Display, Social). Every choice ends in `onStart`.
class StartRecordingCard final : public QWidget {
    Q_OBJECT
public:
    explicit StartRecordingCard(std::function<void(HUDSourcePreset)> onStart, QWidget* parent = nullptr);
    const std::vector<RecordingChoiceButton*>& tiles() const { return tiles_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSocialMenu(QWidget* anchor);

    std::function<void(HUDSourcePreset)> onStart_;
    std::vector<RecordingChoiceButton*> tiles_;
};

// One capture: a 56-high row of the recent list, or a card of the library grid.
class CaptureItemView : public HomePressControl {
    Q_OBJECT
public:
    enum class Style { row, card };
    CaptureItemView(Style style, const Capture& capture, std::function<void(const Capture&)> onClick,
                    QWidget* parent = nullptr);
    const Capture& capture() const { return capture_; }
    ThumbnailView* thumbnail() const { return thumb_; }
    QString subtitle() const { return subtitle_; }
    QColor borderColor() const;
    double borderWidth() const;

protected:
    void paintControl(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setSubtitle(std::optional<double> durationSeconds);

    Style style_;
    Capture capture_;
    ThumbnailView* thumb_;
    QString subtitle_;
};

class RecentRecordingRow final : public CaptureItemView {
    Q_OBJECT
public:
    RecentRecordingRow(const Capture& capture, std::function<void(const Capture&)> onClick, QWidget* parent = nullptr)
        : CaptureItemView(Style::row, capture, std::move(onClick), parent) {}
};

class LibraryCard final : public CaptureItemView {
    Q_OBJECT
public:
    LibraryCard(const Capture& capture, std::function<void(const Capture&)> onClick, QWidget* parent = nullptr)
        : CaptureItemView(Style::card, capture, std::move(onClick), parent) {}
};

} // namespace brimlark
