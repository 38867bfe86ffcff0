#pragma once
// The window picker: the windows of other programs on screen as a grid of cards, each filled with
// a live thumbnail as it arrives; the first click on a card picks that window. At most one picker
// is open; a new one closes the old one without its callbacks.
//
// While a picker is open every top-level window keeps its own picture, so windows it covers still
// give their pixels to the thumbnails and to a recording that starts at once.

#include "app/capture-setup/WindowPickerModel.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QScrollArea;
class QGridLayout;

namespace brimlark {

namespace platform {
class KeptWindowPictures;
}

class WindowThumbnailCard final : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 200;
    static constexpr int cardHeight = 156;

    explicit WindowThumbnailCard(QWidget* parent = nullptr);

    void configure(const QString& appName, const QString& title, const QImage& icon);
    void setThumbnail(const QImage& image);
    bool showsPlaceholder() const;
    void setSelected(bool selected);
    void setHovering(bool hovering);
    CardChrome chrome() const { return cardChrome(m_selected, m_hovering); }
    QString appText() const;
    QString titleText() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_thumb;
    QWidget* m_placeholder;
    QLabel* m_icon;
    QLabel* m_app;
    QLabel* m_title;
    bool m_selected = false;
    bool m_hovering = false;
};

class WindowPickerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 760;
    static constexpr int windowHeight = 560;

    struct Services {
        // The windows on screen front to back with the icons they carry; `done` on the main thread.
        using WindowIcons = std::unordered_map<std::uint32_t, QImage>;
        std::function<void(std::function<void(std::vector<platform::WindowInfo>, WindowIcons)> done)> listWindows;
        // A thumbnail no larger than `maxPixel` on its longer edge; a null image when none can be
        // made. `done` on the main thread.
        std::function<void(std::uint32_t windowID, int maxPixel, std::function<void(QImage)> done)> thumbnail;
        // For a window without an icon of its own.
        std::function<QImage(const WindowEntry&)> icon;
        bool keepWindowPictures = true;
    };
    static Services systemServices();

    static WindowPickerWindow* present(WindowPickHandler onPick, std::function<void()> onCancel,
                                       Services services = systemServices());
    static WindowPickerWindow* shared();

    ~WindowPickerWindow() override;

    const std::vector<WindowEntry>& entries() const { return m_entries; }
    WindowThumbnailCard* card(int index) const;
    QScrollArea* scrollArea() const { return m_scroll; }
    void commitSelection(int index);
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowPickerWindow(WindowPickHandler onPick, std::function<void()> onCancel, Services services);
    void setEntries(std::vector<WindowEntry> entries, const Services::WindowIcons& icons);
    void loadThumbnails();

    WindowPickHandler m_onPick;
    std::function<void()> m_onCancel;
    Services m_services;
    std::vector<WindowEntry> m_entries;
    std::vector<WindowThumbnailCard*> m_cards;
    std::unordered_map<std::uint32_t, QImage> m_thumbnailCache;
    QScrollArea* m_scroll;
    QGridLayout* m_grid;
    std::unique_ptr<platform::KeptWindowPictures> m_keptPictures;
    bool m_committed = false;
};

} // namespace brimlark
