// The settings controller: its controls, the window, switching pages, the refreshes the application
// calls, saving, and the button and pop-up helpers. The pages are SettingsPages.cpp.
#include "app/home/SettingsController.h"

#include "app/controls/BrimlarkToggle.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ElidedLabel.h"
#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/Prompts.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "app/core/SettingsStore.h"
#include "app/core/SharedUtilities.h"
#include "app/core/VideoQualityPresets.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brimlark {

namespace {

QString fromPath(const std::string& path) { return QString::fromStdString(path); }

// Gives nothing for an item that carries no string, and also for index -1, where itemData returns
// an invalid QVariant. Callers rely on this: their value_or fallbacks apply both to a popup with
// no choice and to an item without a value.
std::optional<std::string> valueAt(const QComboBox* popup, int index) {
    const QVariant data = popup->itemData(index);
    if (data.typeId() != QMetaType::QString) return std::nullopt;
    return data.toString().toStdString();
}

// Reads the popup back into the form popupIndexFor takes. Positions match the popup's rows, so an
// index found in the list can be used on the popup directly. The symbol is left empty because it
// plays no part in matching.
std::vector<SettingsPopupItem> itemsOf(const QComboBox* popup) {
    std::vector<SettingsPopupItem> items;
    for (int i = 0; i < popup->count(); ++i) items.push_back({popup->itemText(i), valueAt(popup, i), {}});
    return items;
}

// Appends without clearing, so a caller that refills a popup clears it first. An item without a
// value gets an invalid QVariant rather than an empty string, which lets valueAt tell the two
// apart.
void addItems(QComboBox* popup, const std::vector<SettingsPopupItem>& items) {
    for (const SettingsPopupItem& item : items) {
        const QVariant data = item.value ? QVariant(QString::fromStdString(*item.value)) : QVariant();
        if (item.symbol.isEmpty()) {
            popup->addItem(item.title, data);
            continue;
        }
        // The symbol is drawn for the popup's pixel ratio at the moment the item is added, 13 by
        // 13 in logical pixels.
        const QPixmap symbol = symbolPixmap(item.symbol, QSize(13, 13), SettingsTheme::labelText(), popup->devicePixelRatioF());
        popup->addItem(QIcon(symbol), item.title, data);
    }
}

// Each maker marks its widget with keepAcrossPages. Without the mark, clearSections would not take
// the control out before removing the page's sections, and the pointer in controls_ would not
// outlive the page.
BrimlarkToggle* makeToggle(QWidget* parent) {
    auto* toggle = new BrimlarkToggle(parent);
    SettingsContentPane::keepAcrossPages(toggle);
    return toggle;
}

QComboBox* makePopup(QWidget* parent) {
    auto* popup = new QComboBox(parent);
    // The popup's width follows its items, which matters for the microphone list because it is
    // refilled while the settings are in use.
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SettingsContentPane::keepAcrossPages(popup);
    return popup;
}

QLabel* makeWrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = textLabel(text, font, color, parent);
    label->setWordWrap(true);
    SettingsContentPane::keepAcrossPages(label);
    return label;
}

// The order here is the order of the pills, and a position in this list is what selected_ and
// selectCategory mean by an index. The ids "keyboard", "cloud" and "account" are also compared by
// name further down, so renaming one means changing those places too. The list is built during
// static initialisation, so it should hold plain values and no pixmaps or widgets.
const std::vector<SettingsCategory> kCategories = [] {
    using namespace SystemTint;
    return std::vector<SettingsCategory>{
        {"general", "General", "gearshape.fill", grey()},
        {"account", "Account", "person.crop.circle.fill", purple()},
        {"keyboard", "Keyboard", "keyboard.fill", blue()},
        {"recording", "Recording", "video.fill", red()},
        {"storage", "Storage", "folder.fill", orange()},
        {"cloud", "Cloud library", "icloud.fill", indigo()},
        {"aitools", "AI tools", "sparkles", orange()},
        {"recent", "Recent captures", "photo.on.rectangle.angled", purple()},
    };
}();

} // namespace

// Width and height are in logical pixels, with the ratio beside them: a panel of 2560 by 1440
// physical pixels at ratio 2 gives 1280, 720 and 2. Without a primary screen the first one listed
// is used, and with no screen at all the result is empty.
std::optional<CaptionDisplay> primaryCaptionDisplay() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        if (screens.isEmpty()) return std::nullopt;
        screen = screens.front();
    }
    const QRect frame = screen->geometry();
    return CaptionDisplay{double(frame.width()), double(frame.height()), screen->devicePixelRatio()};
}

// Window

SettingsWindow::SettingsWindow() {
    setWindowTitle(QStringLiteral("Brimlark settings"));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    applyDarkWindowLook(this, SettingsTheme::windowBackground());
    // takeContent adds to this layout, so it has to exist before any content is handed over.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Adding to the layout also reparents the content, so this moves it out of whatever window held it
// before. Content already in the layout is left alone, which makes repeated calls harmless, and
// show() undoes a hide from its previous place.
void SettingsWindow::takeContent(QWidget* content) {
    if (!content || layout()->indexOf(content) >= 0) return;
    layout()->addWidget(content);
    content->show();
}

// Controller

const std::vector<SettingsCategory>& SettingsController::categories() { return kCategories; }

// The order matters: the shelf must exist before makeControls, which parents every control to it,
// and the controls, bar and pane must exist before selectCategory builds the first page. Values
// come last, since refreshFromSettings writes to controls whether or not a page is showing them.
SettingsController::SettingsController(SettingsServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    assertMainThread();
    window_ = std::make_unique<SettingsWindow>();
    auto* content = new QWidget(window_.get());
    content->setObjectName(QStringLiteral("settingsContent"));
    content_ = content;

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(12);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(16, 0, 16, 0);
    tabBar_ = new SettingsPillTabBar(content);
    barRow->addWidget(tabBar_);
    barRow->addStretch(1);
    column->addLayout(barRow);
    pane_ = new SettingsContentPane(content);
    column->addWidget(pane_, 1);
    // A hidden parent keeps controls that are on no page from appearing. They start here; once a
    // page has used them, the pane's own shelf holds them between pages.
    shelf_ = new QWidget(content);
    shelf_->hide();
    makeControls();
    // The combo boxes, fields and buttons take the dark look wherever the content is shown, on the
    // window's background behind the pill bar as behind the pages.
    applyDarkWindowLook(content, SettingsTheme::windowBackground());
    window_->takeContent(content);

    // The guarded pointer makes a tap do nothing once the controller is gone.
    const QPointer<SettingsController> self(this);
    tabBar_->configure(kCategories, [self](int index) {
        if (self) self->selectCategory(index);
    });
    tabBar_->markSelected(selected_);
    selectCategory(0);
    refreshFromSettings();
}

SettingsController::~SettingsController() {
    // The content may live in the home window's tab or on its own while no one shows it.
    if (content_ && !window_->isAncestorOf(content_)) delete content_.data();
}

// The callbacks are looked up when an action happens, not when the buttons are connected, so they
// can be set or replaced after construction.
void SettingsController::setCallbacks(SettingsCallbacks callbacks) { callbacks_ = std::move(callbacks); }

// Makes each control once for the controller's lifetime; pages only borrow them. The toggles,
// fields and folder labels get their values later from refreshFromSettings.
void SettingsController::makeControls() {
    SettingsControls& c = controls_;
    c.copyAfterCapture = makeToggle(shelf_);
    c.showSelectionButtons = makeToggle(shelf_);
    for (QLineEdit** field : {&c.shortcut, &c.fullScreenShortcut, &c.recordingShortcut, &c.recordingStopShortcut}) {
        *field = new QLineEdit(shelf_);
        SettingsContentPane::keepAcrossPages(*field);
        QLineEdit* edited = *field;
        // editingFinished comes on Return or when focus leaves the field, not on each keystroke,
        // so a half-typed shortcut is never saved.
        connect(edited, &QLineEdit::editingFinished, this, [this, edited] { shortcutEdited(edited); });
    }
    c.screenshotFolder = new ElidedLabel(Qt::ElideMiddle, controlFont(11, QFont::Normal), SettingsTheme::secondaryText(), shelf_);
    c.recordingFolder = new ElidedLabel(Qt::ElideMiddle, controlFont(11, QFont::Normal), SettingsTheme::secondaryText(), shelf_);
    for (QLabel* label : {static_cast<QLabel*>(c.screenshotFolder), static_cast<QLabel*>(c.recordingFolder)}) {
        // With an ignored width hint a long path cannot widen its row: the label takes the width
        // that is left and shortens the path in the middle.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        SettingsContentPane::keepAcrossPages(label);
    }
    c.systemAudio = makeToggle(shelf_);
    c.microphone = makeToggle(shelf_);
    c.webcam = makeToggle(shelf_);
    c.microphonePopup = makePopup(shelf_);
    c.videoQuality = makePopup(shelf_);
    c.webcamQuality = makePopup(shelf_);
    c.defaultSharing = makePopup(shelf_);
    c.cloudTranscription = makeToggle(shelf_);
    c.videoQualityCaption = makeWrappingLabel({}, controlFont(11, QFont::Normal), SettingsTheme::secondaryText(), shelf_);
    c.hotKeyNotice = makeWrappingLabel({}, controlFont(12, QFont::Normal), SystemTint::orange(), shelf_);
    c.hotKeyNotice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.autoZoom = makeToggle(shelf_);
    c.suppressNotifications = makeToggle(shelf_);
    c.recentText = makeWrappingLabel(QStringLiteral("No recent captures yet."), controlFont(12, QFont::Normal, true),
                                     SettingsTheme::secondaryText(), shelf_);
    c.recentText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.accountStatus = makeWrappingLabel(QStringLiteral("Not signed in."), controlFont(12, QFont::DemiBold),
                                        SettingsTheme::labelText(), shelf_);
    c.accountStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // refreshAccount reads this maximum back as the width at which it cuts long lines, so changing
    // it here changes both.
    c.accountStatus->setMaximumWidth(320);
    c.signIn = button(QStringLiteral("Sign in"), true, &SettingsController::signIn);
    c.signOut = button(QStringLiteral("Sign out"), false, &SettingsController::signOut);
    c.screenshotChoose = button(QStringLiteral("Choose…"), false, &SettingsController::chooseScreenshotFolder);
    c.screenshotOpen = button(QStringLiteral("Open"), false, &SettingsController::openScreenshotFolder);
    c.recordingChoose = button(QStringLiteral("Choose…"), false, &SettingsController::chooseRecordingFolder);
    c.recordingOpen = button(QStringLiteral("Open"), false, &SettingsController::openRecordingFolder);
    c.openCloudLibrary = button(QStringLiteral("Open Cloud Library ↗"), true, &SettingsController::openCloudLibrary);
    c.openBrandKit = button(QStringLiteral("Open Brand Kit ↗"), false, &SettingsController::openBrandKit);
    c.openAITools = button(QStringLiteral("Set up AI Tools ↗"), true, &SettingsController::openAITools);

    // User actions only: assigning a value from the settings fires none of these.
    c.copyAfterCapture->setOnToggle([this](Qt::CheckState) {
        changeSettings([on = controls_.copyAfterCapture->isOn()](AppSettings& s) { s.copyAfterCapture = on; });
    });
    c.showSelectionButtons->setOnToggle([this](Qt::CheckState) {
        changeSettings([on = controls_.showSelectionButtons->isOn()](AppSettings& s) { s.showSelectionButtons = on; });
    });
    // These six toggles share one handler that writes all the recording values together, so the
    // other controls must already show the stored settings when one of them is flipped.
    for (BrimlarkToggle* toggle : {c.systemAudio, c.microphone, c.webcam, c.cloudTranscription, c.autoZoom, c.suppressNotifications})
        toggle->setOnToggle([this](Qt::CheckState) { saveRecordingControls(); });
    // The signal is activated and not currentIndexChanged, because fillMicrophones clears and
    // refills its popup. A handler that ran during the clear would find no choice and store
    // "default" over the user's microphone.
    for (QComboBox* popup : {c.videoQuality, c.webcamQuality, c.microphonePopup})
        connect(popup, &QComboBox::activated, this, [this] { saveRecordingControls(); });
    connect(c.defaultSharing, &QComboBox::activated, this, [this] { saveDefaultSharing(); });
}

QPushButton* SettingsController::button(const QString& title, bool emphasized, void (SettingsController::*action)()) {
    auto* made = new QPushButton(title, shelf_);
    styleButton(made, emphasized);
    SettingsContentPane::keepAcrossPages(made);
    connect(made, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    return made;
}

void SettingsController::styleButton(QPushButton* button, bool emphasized) {
    // HexArgb keeps the colour's alpha in the style sheet; the default name() would drop it and
    // make translucent fills opaque. An emphasized button ends up with "0px solid transparent" as
    // its border, a plain one with "1px solid" and the border colour.
    const QString fill = emphasized ? QStringLiteral("rgba(255, 123, 51, 0.92)") : SettingsTheme::buttonFill().name(QColor::HexArgb);
    const QString border = emphasized ? QStringLiteral("transparent") : SettingsTheme::buttonBorder().name(QColor::HexArgb);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: %3px solid %4; "
                                         "border-radius: 8px; padding: 0 12px; }"
                                         "QPushButton:pressed { background: %5; }")
                              .arg(SettingsTheme::labelText().name(QColor::HexArgb), fill, emphasized ? "0" : "1", border,
                                   emphasized ? QStringLiteral("rgba(230, 104, 38, 1)") : whiteAlpha(0.18).name(QColor::HexArgb)));
    button->setFont(controlFont(12, QFont::DemiBold));
    // Tab reaches the button but a click does not move focus to it, so clicking one while a
    // shortcut field is being edited does not end that edit.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedHeight(kSettingsButtonHeight);
    // The minimum width is worked out from the text the button has now, so a later change of text
    // needs the button styled again.
    button->setMinimumWidth(settingsButtonMinimumWidth(button->text()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// When popupIndexFor finds no index the popup keeps its current choice.
void SettingsController::select(QComboBox* popup, const std::string& value) {
    if (const auto index = popupIndexFor(itemsOf(popup), value)) popup->setCurrentIndex(*index);
}

// With eight categories, indexes 0 to 7 are accepted and others are ignored. Selecting the current
// page again is not skipped: it rebuilds the page, which refreshHotKeyNotice and refreshAccount
// use when a section has to appear or go.
void SettingsController::selectCategory(int index) {
    assertMainThread();
    if (index < 0 || index >= static_cast<int>(kCategories.size())) return;
    selected_ = index;
    tabBar_->markSelected(index);
    // Clearing comes before populate so that the kept controls are off the old page and free to be
    // placed on the new one.
    pane_->clearSections();
    pane_->titleLabel()->setText(kCategories[static_cast<std::size_t>(index)].title);
    populate(kCategories[static_cast<std::size_t>(index)].id);
    // After layout, so the new page shows from its title.
    QTimer::singleShot(0, pane_, [pane = QPointer<SettingsContentPane>(pane_)] {
        if (pane) pane->scrollToTop();
    });
}

void SettingsController::showWindow() {
    assertMainThread();
    // Takes the content back if another window was showing it, so it is only ever in one place.
    window_->takeContent(content_);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Copies the store into the controls. It also runs after each successful save through persist, so
// a value the store changed on the way in, such as a cleared shortcut, shows up in its field.
void SettingsController::refreshFromSettings() {
    assertMainThread();
    // Another process (a command-line tool) may have written settings since they were read.
    services_.store.refresh();
    const AppSettings& s = services_.store.settings();
    SettingsControls& c = controls_;
    c.copyAfterCapture->setOn(s.copyAfterCapture);
    c.showSelectionButtons->setOn(s.showSelectionButtons);
    c.shortcut->setText(shortcutToShow(s.shortcut));
    c.fullScreenShortcut->setText(shortcutToShow(s.fullScreenShortcut));
    c.recordingShortcut->setText(shortcutToShow(s.recordingShortcut));
    c.recordingStopShortcut->setText(shortcutToShow(s.recordingStopShortcut));
    refreshHotKeyNotice();
    c.screenshotFolder->setFullText(fromPath(s.screenshotFolder));
    c.recordingFolder->setFullText(fromPath(s.recordingFolder));
    c.systemAudio->setOn(s.recordingSystemAudioEnabled);
    c.microphone->setOn(s.recordingMicrophoneEnabled);
    c.webcam->setOn(s.recordingWebcamEnabled);
    select(c.videoQuality, s.recordingVideoQuality);
    select(c.webcamQuality, s.recordingWebcamQuality);
    // The caption is worked out from the popup's current item, so it has to follow the selection
    // of the video quality.
    refreshVideoQualityCaption();
    // The settings with Raw in their name are optional; one that was never set shows as off.
    c.suppressNotifications->setOn(s.recordingSuppressNotificationsRaw.value_or(false));
    c.autoZoom->setOn(s.recordingAutoZoomEnabledRaw.value_or(false));
    refreshCloudTranscriptionControl();
    reloadMicrophones();
}

// Without a notice service the text is empty, which the callers treat as nothing to say.
std::string SettingsController::hotKeyNoticeText() const {
    return services_.hotKeyNotice ? services_.hotKeyNotice() : std::string();
}

void SettingsController::refreshHotKeyNotice() {
    const std::string notice = hotKeyNoticeText();
    QLabel* label = controls_.hotKeyNotice;
    // Only a change between empty and non-empty rebuilds the page. When one notice replaces
    // another, the label's new text is enough, and the user's scroll position is kept.
    const bool shown = !label->text().isEmpty();
    label->setText(QString::fromStdString(notice));
    // The Keyboard page has the notice's section only while there is something to say.
    if (shown != !notice.empty() && kCategories[static_cast<std::size_t>(selected_)].id == QLatin1String("keyboard"))
        selectCategory(selected_);
}

// An empty session means signed out. Each line of the status is measured by itself, and the label
// is then given a width between its longest line and its maximum: a longest line of 210 pixels
// gives a minimum of 211, while one of 500 gives 320.
void SettingsController::refreshAccount(const std::optional<CloudAuthSession>& session) {
    assertMainThread();
    session_ = session;
    // Sentences wrap between words. A line that is one long word (an address) cannot wrap: it is cut
    // in the middle to the label's width, keeping both ends.
    QLabel* status = controls_.accountStatus;
    const QString full = accountStatusText(session);
    QStringList lines = full.split(QLatin1Char('\n'));
    int widest = 0;
    for (QString& line : lines) {
        if (!line.contains(QLatin1Char(' ')))
            line = status->fontMetrics().elidedText(line, Qt::ElideMiddle, status->maximumWidth());
        // The extra pixel leaves a little room so a line that just fits is not wrapped.
        widest = std::max(widest, status->fontMetrics().horizontalAdvance(line) + 1);
    }
    status->setText(lines.join(QLatin1Char('\n')));
    // The tooltip keeps the uncut text, since a long word may have been shortened above.
    status->setToolTip(full);
    // As wide as its longest line allows, so the wrapped text takes the fewest lines.
    status->setMinimumWidth(std::min(widest, status->maximumWidth()));
    controls_.signIn->setVisible(!session);
    controls_.signIn->setEnabled(!session);
    controls_.signOut->setVisible(bool(session));
    controls_.signOut->setEnabled(bool(session));
    // The Cloud library page has a section only while signed in.
    if (kCategories[static_cast<std::size_t>(selected_)].id == QLatin1String("cloud")) selectCategory(selected_);
}

void SettingsController::showAccount() {
    // Looks the page up by id, so the pills can be reordered without touching this.
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (kCategories[i].id == QLatin1String("account")) return selectCategory(static_cast<int>(i));
}

void SettingsController::reloadRecent(const std::vector<Capture>& captures) {
    assertMainThread();
    controls_.recentText->setText(recentCapturesText(captures));
}

void SettingsController::refreshCloudTranscriptionControl() {
    BrimlarkToggle* toggle = controls_.cloudTranscription;
    toggle->setEnabled(true);
    toggle->setOn(services_.store.settings().recordingCloudTranscriptionEnabledRaw.value_or(false));
    toggle->setToolTip(QStringLiteral("Transcribe automatic recordings in the cloud for faster, higher-accuracy transcripts."));
}

void SettingsController::refreshVideoQualityCaption() {
    const QComboBox* popup = controls_.videoQuality;
    // Reads the popup and not the store, so the caption can follow a choice before it has been
    // stored.
    const std::string quality = valueAt(popup, popup->currentIndex()).value_or("highest");
    // The primary screen stands in only when no display service was given. If the service exists
    // and returns nothing, captionPixelSize gets that empty value.
    const PixelSize pixels = captionPixelSize(services_.display ? services_.display() : primaryCaptionDisplay());
    controls_.videoQualityCaption->setText(
        QString::fromStdString(VideoQualityPresets::caption(quality, pixels.width, pixels.height)));
}

void SettingsController::reloadMicrophones() {
    // Filling from the last known devices first gives the popup a usable list at once, even when
    // the answer below comes later or there is no device service.
    fillMicrophones();
    if (!services_.audioDevices) return;
    const Generation::Token question = microphoneQuestions_.advance();
    services_.audioDevices(this, [this, question](std::vector<AudioDevice> devices) {
        // Each reload advances the generation, so only the latest question counts. If two
        // refreshes ask in turn and the first answer arrives after the second question, it is
        // dropped and cannot replace a newer list.
        if (!microphoneQuestions_.isCurrent(question)) return;
        microphones_ = std::move(devices);
        fillMicrophones();
    });
}

void SettingsController::fillMicrophones() {
    QComboBox* popup = controls_.microphonePopup;
    const std::vector<SettingsPopupItem> items = microphoneItems(microphones_);
    // Clearing also loses the current choice, so it is restored from the stored device id and not
    // from what the popup showed. The same item list fills the popup and is searched, which keeps
    // the index valid for both.
    popup->clear();
    addItems(popup, items);
    if (const auto index = microphoneIndexFor(items, services_.store.settings().recordingMicrophoneDeviceId))
        popup->setCurrentIndex(*index);
}

// Saving

void SettingsController::changeSettings(const std::function<void(AppSettings&)>& change) {
    // The change is made on a copy and handed to the store in one step, so every setting it does
    // not touch keeps its stored value.
    AppSettings settings = services_.store.settings();
    change(settings);
    services_.store.setSettings(settings);
    persist();
}

// A successful save refreshes the controls and then tells the application. A failed one shows the
// alert and returns before both, so onSettingsChanged is not called for a change that did not
// reach the disk.
void SettingsController::persist() {
    assertMainThread();
    try {
        services_.store.save();
    } catch (const std::exception& error) {
        // The change stays in memory and in the controls; the next save that works writes it.
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.message = QStringLiteral("Settings error");
        alert.informativeText = QString::fromStdString(userFacingError(error));
        services_.prompts.runAlert(alert);
        return;
    }
    refreshFromSettings();
    if (callbacks_.onSettingsChanged) callbacks_.onSettingsChanged();
}

void SettingsController::shortcutEdited(QLineEdit* field) {
    SettingsControls& c = controls_;
    // A pointer to member names the setting that belongs to the edited field, so one save path
    // serves all four shortcuts. A field that is none of them saves nothing.
    std::string AppSettings::*target = nullptr;
    if (field == c.shortcut) target = &AppSettings::shortcut;
    else if (field == c.fullScreenShortcut) target = &AppSettings::fullScreenShortcut;
    else if (field == c.recordingShortcut) target = &AppSettings::recordingShortcut;
    else if (field == c.recordingStopShortcut) target = &AppSettings::recordingStopShortcut;
    if (!target) return;
    // Normalising puts a cleared shortcut back to its default, which the refresh then shows.
    changeSettings([target, text = shortcutToStore(field->text())](AppSettings& s) { s.*target = text; });
}

// Writes nine settings from their controls at once, starting from a copy of the store so the rest
// are kept. The optional Raw settings become explicit here: one that was unset and shown as off is
// stored as false after any change to these controls.
void SettingsController::saveRecordingControls() {
    const SettingsControls& c = controls_;
    AppSettings s = services_.store.settings();
    s.recordingSystemAudioEnabled = c.systemAudio->isOn();
    s.recordingMicrophoneEnabled = c.microphone->isOn();
    // An item without a string value, or no selection, is stored as "default"; the two quality
    // popups below fall back to "highest" and "1080p" in the same way.
    s.recordingMicrophoneDeviceId = valueAt(c.microphonePopup, c.microphonePopup->currentIndex()).value_or("default");
    s.recordingWebcamEnabled = c.webcam->isOn();
    s.recordingVideoQuality = valueAt(c.videoQuality, c.videoQuality->currentIndex()).value_or("highest");
    s.recordingWebcamQuality = valueAt(c.webcamQuality, c.webcamQuality->currentIndex()).value_or("1080p");
    s.recordingCloudTranscriptionEnabledRaw = c.cloudTranscription->isOn();
    s.recordingSuppressNotificationsRaw = c.suppressNotifications->isOn();
    s.recordingAutoZoomEnabledRaw = c.autoZoom->isOn();
    // Updated before the save, so the caption matches the popup even if saving fails and persist
    // skips its refresh.
    refreshVideoQualityCaption();
    services_.store.setSettings(s);
    persist();
}

void SettingsController::chooseFolder(bool screenshots) {
    const AppSettings& current = services_.store.settings();
    FolderChooserRequest request;
    request.folder = screenshots ? current.screenshotFolder : current.recordingFolder;
    request.message = screenshots ? QStringLiteral("Screenshots folder") : QStringLiteral("Recordings folder");
    // The dialog belongs to whichever window holds the content at the moment, which need not be
    // the settings window.
    request.presentingWindow = content_ ? content_->window() : nullptr;
    const auto chosen = services_.prompts.chooseFolder(request);
    // No folder chosen leaves the settings as they were and saves nothing.
    if (!chosen) return;
    changeSettings([screenshots, path = chosen->string()](AppSettings& s) {
        (screenshots ? s.screenshotFolder : s.recordingFolder) = path;
        // saveFolder follows the screenshots folder on every choice, including one that changed
        // only the recordings folder.
        s.saveFolder = s.screenshotFolder;
    });
}

void SettingsController::openScreenshotFolder() {
    if (services_.openFolder)
        showPathOrSayWhere(services_.openFolder, services_.prompts, services_.store.settings().screenshotFolder,
                           ShownPath::folder);
}

void SettingsController::openRecordingFolder() {
    if (services_.openFolder)
        showPathOrSayWhere(services_.openFolder, services_.prompts, services_.store.settings().recordingFolder,
                           ShownPath::folder);
}

// Goes around persist because the callback does the saving; calling both would save twice and
// notify twice. The old target is passed along with the choice, since the chosen item may carry no
// value.
void SettingsController::saveDefaultSharing() {
    const QComboBox* popup = controls_.defaultSharing;
    AppSettings s = services_.store.settings();
    s.defaultUploadTarget = uploadTargetAfterChoice(s.defaultUploadTarget, valueAt(popup, popup->currentIndex()));
    services_.store.setSettings(s);
    // The application's handler saves.
    if (callbacks_.onSettingsChanged) callbacks_.onSettingsChanged();
}

// Only passes the request on. The account row and its buttons change when refreshAccount is called
// with a session.
void SettingsController::signIn() {
    if (callbacks_.onSignIn) callbacks_.onSignIn(CloudAuthProvider::apple);
}

void SettingsController::signOut() {
    if (callbacks_.onSignOut) callbacks_.onSignOut();
}

void SettingsController::openCloudLibrary() {
    if (callbacks_.onOpenCloudLibrary) callbacks_.onOpenCloudLibrary();
}

void SettingsController::openBrandKit() {
    if (callbacks_.onOpenBrandKit) callbacks_.onOpenBrandKit();
}

void SettingsController::openAITools() {
    if (callbacks_.onOpenAITools) callbacks_.onOpenAITools();
}

} // namespace brimlark
