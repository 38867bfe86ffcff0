#pragma once
// The first-run window "Welcome to Brimlark": the four permissions with their states, a row click
// that asks or opens the desktop's settings (and the guide card 0.4 s later), a continue button
// enabled once screen recording is granted, and a check every second while it is open. It is shown
// only while screen recording is not granted; nothing is reported back to the application.

#include "app/core/MainThread.h"
#include "app/home/OnboardingServices.h"
#include "app/home/PermissionOnboardingRules.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace brimlark {

class SurfaceTimer;

class PermissionRow final : public QWidget {
    Q_OBJECT
public:
    PermissionRow(OnboardingRequirement requirement, QWidget* parent = nullptr);
    OnboardingRequirement requirement() const { return m_requirement; }
    const RowStatus& status() const { return m_status; }
    void setStatus(const RowStatus& status);
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    OnboardingRequirement m_requirement;
    RowStatus m_status;
    QLabel* m_indicator = nullptr;
    bool m_hovering = false;
};

class ContinueButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContinueButton(const QString& title, QWidget* parent = nullptr);
    ContinueButtonLook look() const { return continueButtonLook(isEnabled()); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OnboardingWindow final : public QWidget {
    Q_OBJECT
public:
    // Checks screen recording on a worker, then, on the main thread: granted closes any open window
    // and answers false; otherwise shows the one window (made when there is none) and answers true.
    static void showIfNeeded(const OnboardingServices& services, std::function<void(bool shown)> completion = {});
    // The open window, or none.
    static OnboardingWindow* shared();
    ~OnboardingWindow() override;

    PermissionRow* row(OnboardingRequirement requirement) const;
    ContinueButton* continueButton() const { return m_continue; }
    QLabel* footer() const { return m_footer; }
    QLabel* title() const { return m_title; }
    bool refreshInFlight() const { return m_refreshInFlight; }

    // Brings the rows, the button and the footer up to date (skipped while a check is running).
    void refreshStates();
    // What a click on the row does.
    void openSettings(OnboardingRequirement requirement);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit OnboardingWindow(const OnboardingServices& services);
    void buildContent();
    void apply(const OnboardingStatuses& statuses);

    OnboardingServices m_services;
    std::array<PermissionRow*, 4> m_rows{};
    ContinueButton* m_continue = nullptr;
    QLabel* m_footer = nullptr;
    QLabel* m_title = nullptr;
    std::unique_ptr<SurfaceTimer> m_pollTimer;
    std::unique_ptr<SurfaceTimer> m_guideTimer;
    Generation m_generation;
    bool m_refreshInFlight = false;
};

} // namespace brimlark
