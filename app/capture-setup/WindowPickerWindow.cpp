/*
 * Shows a fixed-size window with a three-column grid of cards and hands the picked window to a
 * callback. The constructor asks the services for the window list; the answer goes to setEntries,
 * which builds the cards and then has loadThumbnails ask for a picture per entry. Those answers
 * may arrive after the picker is gone, so they reach it through a QPointer. An entry, its card and
 * its click handler are tied together by one index. commitSelection and cancel take the callbacks
 * out of the members before using them, and closeEvent gives up the shared pointer and the kept
 * pictures.
 */
#include "app/capture-setup/WindowPickerWindow.h"

#include "PlainLabel.h"
#include "WindowPictures.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/MainThread.h"
#include "app/core/WorkerPool.h"
#include "platform/capture/KeptWindowPictures.h"
#include "platform/display/ShareableContent.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace brimlark {

namespace {

// Icons are fetched at this size, and the card then scales them down to 22.
constexpr int kIconSide = 32;

// The QPointer turns null by itself when the picker is destroyed, so this never dangles.
QPointer<WindowPickerWindow>& sharedPicker() {
    static QPointer<WindowPickerWindow> picker;
    return picker;
}

// Outside text on one line: line breaks and direction overrides go, and a huge title is cut long
// before eliding measures it.
QString oneLine(const std::string& text) {
    // The limit counts bytes, so a cut can fall inside a multi-byte character; fromUtf8 copes with
    // the broken end.
    QString s = QString::fromUtf8(text.data(), qsizetype(std::min<std::size_t>(text.size(), 4096)));
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Tested before the control range below, which also covers these three: "a\nb" becomes "a
        // b", while U+0007 simply vanishes.
        if (u == '\n' || u == '\r' || u == '\t') out += ' ';
        else if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u < 0x20) continue;
        else out += c;
    }
    return out;
}

// Elides to the label's present width, so the label needs its geometry first. The uncut text is
// kept as a property, from which appText and titleText read it.
void setElided(QLabel* label, const QString& text) {
    label->setProperty("fullText", text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

} // namespace

// ---- the card ------------------------------------------------------------------

WindowThumbnailCard::WindowThumbnailCard(QWidget* parent) : QFrame(parent) {
    setFixedSize(cardWidth, cardHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QRect thumbRect(8, 8, cardWidth - 16, 104);

    // Created before the thumbnail label, so it lies beneath it; configure and setThumbnail show
    // one and hide the other.
    m_placeholder = new QWidget(this);
    m_placeholder->setGeometry(thumbRect);
    m_placeholder->setObjectName("placeholder");
    m_placeholder->setStyleSheet("#placeholder { background: rgba(255,255,255,13); border-radius: 6px; }");
    auto* symbol = new QLabel(m_placeholder);
    symbol->setPixmap(symbolPixmap("macwindow", QSize(28, 28), QColor::fromRgbF(1, 1, 1, 0.25f)));
    symbol->setGeometry((thumbRect.width() - 28) / 2, (thumbRect.height() - 28) / 2, 28, 28);

    m_thumb = new QLabel(this);
    m_thumb->setGeometry(thumbRect);
    m_thumb->setAlignment(Qt::AlignCenter);

    m_icon = new QLabel(this);
    // QRect::bottom() is top + height - 1, here 111, hence the + 1 to reach the first row below
    // the picture; the icon starts at 120.
    m_icon->setGeometry(10, thumbRect.bottom() + 1 + 8, 22, 22);
    m_icon->setScaledContents(false);
    // The text starts at 40 and is 200 - 40 - 10 = 150 wide.
    const int textX = 10 + 22 + 8;
    const int textWidth = cardWidth - textX - 10;
    m_app = plainLabel(this, 12, QFont::DemiBold, Qt::white);
    m_app->setGeometry(textX, thumbRect.bottom() + 1 + 7, textWidth, 16);
    m_title = plainLabel(this, 10, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.6f));
    m_title->setGeometry(textX, m_app->geometry().bottom() + 1 + 1, textWidth, 14);
}

// Puts the card back to its placeholder, so a thumbnail has to be set after this call, not before.
void WindowThumbnailCard::configure(const QString& appName, const QString& title, const QImage& icon) {
    setElided(m_app, appName);
    setElided(m_title, title);
    m_icon->setPixmap(icon.isNull() ? QPixmap()
                                    : QPixmap::fromImage(icon.scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_thumb->clear();
    m_thumb->hide();
    m_placeholder->show();
}

void WindowThumbnailCard::setThumbnail(const QImage& image) {
    // Fits the picture inside 184 x 104, enlarging small ones too: a 400 x 400 image becomes 104 x
    // 104, centred by the label's alignment.
    m_thumb->setPixmap(QPixmap::fromImage(
        image.scaled(m_thumb->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_thumb->show();
    m_placeholder->hide();
}

// isHidden() tells whether the placeholder itself was hidden; isVisible() would also be false
// whenever the card or the picker is not on screen.
bool WindowThumbnailCard::showsPlaceholder() const { return !m_placeholder->isHidden(); }

QString WindowThumbnailCard::appText() const { return m_app->property("fullText").toString(); }
QString WindowThumbnailCard::titleText() const { return m_title->property("fullText").toString(); }

void WindowThumbnailCard::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void WindowThumbnailCard::setHovering(bool hovering) {
    m_hovering = hovering;
    update();
}

void WindowThumbnailCard::paintEvent(QPaintEvent*) {
    const CardChrome look = chrome();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of it would fall outside the widget. With a border of
    // 2 the rectangle shrinks by 1 on each side and the whole line stays visible.
    const qreal inset = look.borderWidth / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.background);
    painter.drawRoundedRect(r, 10, 10);
}

void WindowThumbnailCard::enterEvent(QEnterEvent*) { setHovering(true); }
void WindowThumbnailCard::leaveEvent(QEvent*) { setHovering(false); }

// Reports on the press, not the release. The receiver may close the picker during the emit; the
// card outlives that, because Qt defers a delete-on-close.
void WindowThumbnailCard::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    emit clicked();
}

// ---- the picker -------------------------------------------------------------------

WindowPickerWindow::Services WindowPickerWindow::systemServices() {
    Services services;
    // Reading icons blocks on the X server, so it happens on a worker, and only the finished
    // listing goes to `done`.
    services.listWindows = [](std::function<void(std::vector<platform::WindowInfo>, Services::WindowIcons)> done) {
        using Listing = std::pair<std::vector<platform::WindowInfo>, Services::WindowIcons>;
        auto* app = QCoreApplication::instance();
        WorkerPool::shared().runThen(
            Guard(app),
            [] {
                Listing listing{platform::currentShareableContent().windows, {}};
                // Used here just to choose whose icons to read. The unfiltered list is passed on,
                // and the constructor runs discoverWindows on it again with the same pid.
                for (const auto& window : discoverWindows(listing.first, std::int32_t(QCoreApplication::applicationPid()))) {
                    QImage image = windowIconImage(window.windowID, kIconSide);
                    // Windows without an icon get no entry in the map; setEntries takes a missing
                    // id as the sign to use the fallback.
                    if (!image.isNull()) listing.second[window.windowID] = std::move(image);
                }
                return listing;
            },
            [done = std::move(done)](Outcome<Listing> outcome) {
                // Without a display there is nothing to pick from.
                if (!outcome.succeeded()) return done({}, {});
                done(std::move(outcome.get().first), std::move(outcome.get().second));
            });
    };
    services.thumbnail = [](std::uint32_t windowID, int maxPixel, std::function<void(QImage)> done) {
        auto* app = QCoreApplication::instance();
        WorkerPool::shared().runThen(
            Guard(app),
            [windowID, maxPixel] {
                QImage full = windowSnapshotImage(windowID);
                // The throw makes the outcome a failed one, which the last step turns into a null
                // image for `done`.
                if (full.isNull()) throw std::runtime_error("no picture of the window");
                const SnapshotSize size = limitedPixelSize({full.width(), full.height()}, maxPixel);
                if (size.width == full.width() && size.height == full.height()) return full;
                // Both sides were already worked out above, so Qt need not fit the aspect ratio
                // again.
                return full.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            },
            [done = std::move(done)](Outcome<QImage> outcome) { done(outcome.succeeded() ? outcome.get() : QImage()); });
    };
    // The same symbol for any entry. It goes through a QPixmap, so it belongs on the main thread,
    // where setEntries calls it.
    services.icon = [](const WindowEntry&) {
        return symbolPixmap("app", QSize(32, 32), QColor::fromRgbF(1, 1, 1, 0.85f)).toImage();
    };
    return services;
}

WindowPickerWindow* WindowPickerWindow::shared() { return sharedPicker().data(); }

WindowPickerWindow* WindowPickerWindow::present(WindowPickHandler onPick, std::function<void()> onCancel,
                                                Services services) {
    assertMainThread();
    // The old picker is only deleted once control returns to the event loop; emptying its
    // callbacks first means a late click on it reports nothing.
    if (WindowPickerWindow* old = sharedPicker().data()) {
        // Closed without either callback.
        old->m_onPick = {};
        old->m_onCancel = {};
        old->close();
    }
    // No one else owns the picker: it deletes itself on close, so callers must not delete it and
    // should hold it through a QPointer.
    auto* picker = new WindowPickerWindow(std::move(onPick), std::move(onCancel), std::move(services));
    sharedPicker() = picker;
    // Centred on the screen ourselves: without a window manager nothing else places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The area's own origin counts, as a panel may shift it. On a free 1920 x 1080 area at 0,0
        // the picker lands at 580,260.
        const QRect area = screen->availableGeometry();
        picker->move(area.x() + (area.width() - picker->width()) / 2, area.y() + (area.height() - picker->height()) / 2);
    }
    picker->show();
    picker->raise();
    picker->activateWindow();
    return picker;
}

WindowPickerWindow::WindowPickerWindow(WindowPickHandler onPick, std::function<void()> onCancel, Services services)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_onPick(std::move(onPick)), m_onCancel(std::move(onCancel)), m_services(std::move(services)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Choose Window to Record");
    setFixedSize(windowWidth, windowHeight);
    // Held before the window maps, so windows it covers keep their pixels.
    if (m_services.keepWindowPictures) m_keptPictures = std::make_unique<platform::KeptWindowPictures>();

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.09f, 0.09f, 0.1f, 1.0f));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* heading = plainLabel(this, 16, QFont::DemiBold, Qt::white);
    heading->setText("Choose a window");
    heading->setGeometry(24, 40, windowWidth - 48, 22);
    auto* subheading = plainLabel(this, 11, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.6f));
    subheading->setText("Click a window to configure your recording.");
    subheading->setGeometry(24, heading->geometry().bottom() + 1 + 4, windowWidth - 48, 16);

    auto* cancel = new QPushButton("Cancel", this);
    // The desktop's style would draw it light on this dark window.
    applyDarkSurfaceLook(cancel);
    // The position below is worked out from the button's size, so the size has to be settled
    // first.
    cancel->adjustSize();
    cancel->move(windowWidth - 16 - cancel->width(), windowHeight - 18 - cancel->height());
    connect(cancel, &QPushButton::clicked, this, &WindowPickerWindow::cancel);

    m_scroll = new QScrollArea(this);
    // The subheading ends at row 81, so the list starts at 81 + 1 + 18 = 100 and stops 16 above
    // the Cancel button.
    const int scrollTop = subheading->geometry().bottom() + 1 + 18;
    m_scroll->setGeometry(16, scrollTop, windowWidth - 32, cancel->y() - 16 - scrollTop);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Nothing needs sideways scrolling: three cards, two gaps and the margins take 600 + 32 + 8 =
    // 640 of the 728 available, which leaves room for the vertical bar.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet("QScrollArea { background: rgba(0,0,0,46); border-radius: 10px; }"
                            "QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* gridHost = new QWidget;
    m_grid = new QGridLayout(gridHost);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setSpacing(16);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The scroll area takes ownership of the host, which was made without a parent.
    m_scroll->setWidget(gridHost);
    // The cards arrive later, so the host must be resized with its layout; otherwise it would keep
    // the size it had when empty.
    m_scroll->setWidgetResizable(true);

    // Comes last because a service may answer before it returns, and setEntries needs the grid.
    // Without this service the picker stays empty.
    if (m_services.listWindows) {
        const QPointer<WindowPickerWindow> self(this);
        const auto ownPid = std::int32_t(QCoreApplication::applicationPid());
        m_services.listWindows([self, ownPid](std::vector<platform::WindowInfo> windows, Services::WindowIcons icons) {
            if (self) self->setEntries(discoverWindows(windows, ownPid), icons);
        });
    }
}

// Defined here, where KeptWindowPictures is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
WindowPickerWindow::~WindowPickerWindow() = default;

// Adds cards without removing earlier ones, so it is meant to run once per picker.
void WindowPickerWindow::setEntries(std::vector<WindowEntry> entries, const Services::WindowIcons& icons) {
    m_entries = std::move(entries);
    const int columns = 3;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const WindowEntry& entry = m_entries[i];
        auto* card = new WindowThumbnailCard;
        const auto own = icons.find(entry.windowID);
        // The window's own icon wins, then the service's fallback, then none at all.
        card->configure(oneLine(entry.appName), oneLine(entry.title),
                        own != icons.end()   ? own->second
                        : m_services.icon ? m_services.icon(entry)
                                          : QImage());
        if (const auto cached = m_thumbnailCache.find(entry.windowID); cached != m_thumbnailCache.end())
            card->setThumbnail(cached->second);
        // The handler remembers the index, so m_entries and m_cards must keep their order once the
        // cards exist.
        connect(card, &WindowThumbnailCard::clicked, this, [this, i] { commitSelection(int(i)); });
        // Fills row by row: entry 4 goes to row 1, column 1. The layout also gives the parentless
        // card its parent.
        m_grid->addWidget(card, int(i) / columns, int(i) % columns);
        m_cards.push_back(card);
    }
    // Only after the loop, so that a thumbnail delivered at once finds its card.
    loadThumbnails();
}

// Null for an index out of range, negative ones included, so callers check the result.
WindowThumbnailCard* WindowPickerWindow::card(int index) const {
    return index >= 0 && std::size_t(index) < m_cards.size() ? m_cards[std::size_t(index)] : nullptr;
}

void WindowPickerWindow::loadThumbnails() {
    if (!m_services.thumbnail) return;
    const QPointer<WindowPickerWindow> self(this);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::uint32_t id = m_entries[i].windowID;
        // Requests go out together and may be answered in any order, so each carries its own index
        // and window id.
        m_services.thumbnail(id, kThumbnailMaxPixel, [self, i, id](QImage image) {
            // A null image leaves the placeholder in place.
            if (!self || image.isNull()) return;
            self->m_thumbnailCache[id] = image;
            if (WindowThumbnailCard* card = self->card(int(i))) card->setThumbnail(image);
        });
    }
}

void WindowPickerWindow::commitSelection(int index) {
    // The window lives on for a moment after close(), so a second press could still get here; the
    // flag lets just one pick through.
    if (m_committed || index < 0 || std::size_t(index) >= m_entries.size()) return;
    m_committed = true;
    const WindowEntry entry = m_entries[std::size_t(index)];
    if (WindowThumbnailCard* picked = card(index)) picked->setSelected(true);
    // Taken into a local so that it can run after close(). By then shared() no longer returns this
    // picker, and the handler is free to present a new one.
    WindowPickHandler onPick = std::move(m_onPick);
    m_onPick = {};
    m_onCancel = {};
    close();
    // Uses only locals, so it does not matter if the handler lets the event loop run and the
    // picker is deleted meanwhile.
    if (onPick) onPick(pickRect(entry.bounds), entry.windowID, pickLabel(entry));
}

void WindowPickerWindow::cancel() {
    // A moved-from std::function is left in an unspecified state, so the member is emptied
    // explicitly. A repeated cancel then finds no callback and merely closes.
    std::function<void()> onCancel = std::move(m_onCancel);
    m_onCancel = {};
    m_onPick = {};
    // Unlike a pick, this runs while the picker is still open.
    if (onCancel) onCancel();
    close();
}

void WindowPickerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowPickerWindow::closeEvent(QCloseEvent* event) {
    // Compared first, so that a picker closing late cannot clear the pointer to its successor.
    if (sharedPicker().data() == this) sharedPicker() = nullptr;
    // Released on close rather than in the destructor, which runs only later from the event loop.
    m_keptPictures.reset();
    QWidget::closeEvent(event);
}

} // namespace brimlark
