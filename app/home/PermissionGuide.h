#pragma once
// The small card beside the onboarding window: the application's icon, how the access works on an
// X11 desktop and what the user can do about it, and a check every 0.8 s that fades the card out
// once the access is there. At most one guide is on screen; a new one replaces it. It never calls
// the window that asked.

#include "app/home/OnboardingServices.h"
#include "app/home/PermissionOnboardingRules.h"
#include "app/core/MainThread.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QMimeData;

namespace brimlark {

class SurfaceTimer;

// The application's icon, dragged as the file URL it is given (its launcher); it grows a little under
// the pointer.
class DraggableAppIcon final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double hoverScale READ hoverScale WRITE setHoverScale)
public:
    DraggableAppIcon(QIcon icon, QUrl url, QWidget* parent = nullptr);
    // What a drag carries: the one file URL.
    std::unique_ptr<QMimeData> dragData() const;
    double hoverScale() const { return m_hoverScale; }
    void setHoverScale(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void scaleTo(double scale);

    QIcon m_icon;
    QUrl m_url;
    double m_hoverScale = 1.0;
};

class PermissionGuide final : public QWidget {
    Q_OBJECT
public:
    // Closes the guide on screen, then shows one for `requirement`. `owner` is only remembered.
    static PermissionGuide* present(OnboardingRequirement requirement, const OnboardingServices& services,
                                    QObject* owner = nullptr);
    static PermissionGuide* current();
    ~PermissionGuide() override;

    OnboardingRequirement requirement() const { return m_requirement; }
    bool isFading() const { return m_fading; }
    DraggableAppIcon* appIcon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PermissionGuide(OnboardingRequirement requirement, const OnboardingServices& services, QObject* owner);
    void buildContent();
    void check();
    void dismissWithSuccess();

    OnboardingRequirement m_requirement;
    OnboardingServices m_services;
    QPointer<QObject> m_owner;
    DraggableAppIcon* m_icon = nullptr;
    std::unique_ptr<SurfaceTimer> m_pollTimer;
    std::unique_ptr<SurfaceTimer> m_closeTimer;
    Generation m_generation;
    bool m_checkInFlight = false;
    bool m_fading = false;
};

} // namespace brimlark
