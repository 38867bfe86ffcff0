#pragma once
// The sharing header at the top of the review window's Actions tab: a status line, the one button
// that uploads and copies (or just copies) the link, who can open the link, and the link itself in a
// row that copies it on a click and opens it in the browser. The header never uploads or copies by
// itself: its button calls onCopy and the window's owner drives the state back.

#include "ReviewSharing.h"
#include "app/core/MainThread.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace brimlark {

class MiddleElidedLabel;
class Prompts;
class ReviewSelectionChip;
class SurfaceClock;
class SurfaceTimer;

namespace platform {
class Clipboard;
class LinkOpener;
} // namespace platform

// The services the header and its row use; the window passes its own.
struct SharingHeaderServices {
    platform::Clipboard& clipboard;
    platform::LinkOpener* linkOpener;  // none: the open button opens nothing
    SurfaceClock& clock;
    Prompts& prompts;  // says where the link is when no browser opened it
};

class ReviewShareLinkRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double copyFlashSeconds = 1.2;

    explicit ReviewShareLinkRow(SharingHeaderServices services, QWidget* parent = nullptr);
    ~ReviewShareLinkRow() override;

    QString url() const { return m_url; }
    void setUrl(const QString& url, const QString& label);
    QString labelText() const;
    // The symbol the icon shows now: "link", or "checkmark" just after a copy.
    QString iconSymbol() const { return m_iconSymbol; }
    QPushButton* openButton() const { return m_openButton; }
    bool isHovering() const { return m_hovering; }

    // A click on the row (not on the open button): copies the URL as plain text.
    void copyLink();
    // The open button: the URL in the browser when it is a web link we may open; when no browser
    // opens it, an alert gives the address.
    void openTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setIcon(const QString& symbol, const QColor& tint);

    SharingHeaderServices m_services;
    QString m_url;
    QString m_iconSymbol;
    QLabel* m_icon;
    MiddleElidedLabel* m_label;
    QPushButton* m_openButton;
    std::unique_ptr<SurfaceTimer> m_copyFlash;
    bool m_hovering = false;
};

class ReviewSharingHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr double copyConfirmationSeconds = 1.5;

    ReviewSharingHeader(const QString& url, const QString& visibilitySymbol, const QString& visibilityTitle,
                        SharingHeaderServices services, QWidget* parent = nullptr);
    ~ReviewSharingHeader() override;

    std::function<void()> onCopy;
    // Called with the chip as anchor when it is clicked while not busy.
    std::function<void(QWidget* anchor)> onChooseVisibility;

    CaptureSharingState& state() { return m_state; }
    const CaptureSharingState& state() const { return m_state; }
    // Shows every text and enabled state from state().
    void refresh();
    // Drops any pending restore of the copy button's title (a newer state is about to be shown).
    void newFeedback() { m_feedback.advance(); }
    // "Link copied" on the copy button for a moment, then the state's title again.
    void confirmCopy();
    void copyTapped();

    QLabel* statusLabel() const { return m_status; }
    QLabel* accessLabel() const { return m_access; }
    QPushButton* copyButton() const { return m_copyButton; }
    ReviewSelectionChip* visibilityChip() const { return m_visibility; }
    ReviewShareLinkRow* linkRow() const { return m_link; }

private:
    SharingHeaderServices m_services;
    CaptureSharingState m_state;
    QLabel* m_status;
    QLabel* m_access;
    QPushButton* m_copyButton;
    ReviewSelectionChip* m_visibility;
    ReviewShareLinkRow* m_link;
    Generation m_feedback;
    std::unique_ptr<SurfaceTimer> m_restore;
    QPointer<QWidget> m_focusAfterBusy;  // the control that held the focus when share work began
};

} // namespace brimlark
