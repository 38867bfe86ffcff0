// The eight settings pages: each places the controller's controls in titled sections of card rows.
// The controls are made once (SettingsController.cpp); what a page makes anew is only the small
// groups that hold them, which go with the page.
#include "app/home/SettingsController.h"

#include "app/controls/BrimlarkToggle.h"
#include "app/controls/ElidedLabel.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "app/core/SettingsStore.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace brimlark {

namespace {

using namespace SystemTint;

// The row has no parent yet. The pages hand it straight to addSection and keep no pointer to it,
// so a control that must be reached later has to be one of the controller's own. Callers pass
// another layout only for the hot key notice, the AI tools button and the recent captures text.
SettingsCardRow* row(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                     QWidget* control, CardLayout layout = CardLayout::inlineControl) {
    return new SettingsCardRow(icon, tint, title, detail, control, layout);
}

// Widgets side by side, centred across.
QWidget* group(int spacing, std::initializer_list<QWidget*> widgets) {
    // Adding a widget to the layout makes the holder its parent and takes it away from wherever it
    // was, which is how a lasting control moves onto a newly built page. Qt deletes children
    // together with their parent, so the lasting controls have to be moved out before a holder is
    // destroyed. A holder can itself be one of the widgets of another group, as on the account
    // page.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        layout->addWidget(widget, 0, Qt::AlignVCenter);
        // Qt hides a widget when its parent changes, and one hidden explicitly stays hidden in its
        // new layout, so each is shown here. The call must follow addWidget: a widget shown while
        // it has no parent would open as a window of its own.
        widget->show();
    }
    return holder;
}

} // namespace

// The id is compared exactly, and the first match builds its page by adding sections to pane_. An
// id that matches nothing adds no section and reports nothing, so a new category needs a line here
// as well as its entry in the category list.
void SettingsController::populate(const QString& id) {
    if (id == QLatin1String("general")) return populateGeneral();
    if (id == QLatin1String("account")) return populateAccount();
    if (id == QLatin1String("keyboard")) return populateKeyboard();
    if (id == QLatin1String("recording")) return populateRecording();
    if (id == QLatin1String("storage")) return populateStorage();
    if (id == QLatin1String("cloud")) return populateCloud();
    if (id == QLatin1String("aitools")) return populateAITools();
    if (id == QLatin1String("recent")) return populateRecent();
}

// Only places the two toggles. Their values are not read from the store here, because the controls
// live on between visits and keep what they show.
void SettingsController::populateGeneral() {
    const SettingsControls& c = controls_;
    pane_->addSection(QStringLiteral("Behavior"),
                      {row("doc.on.doc.fill", blue(), QStringLiteral("Auto copy"),
                           QStringLiteral("Copy saved screenshots to the clipboard."), c.copyAfterCapture),
                       row("rectangle.dashed", teal(), QStringLiteral("Selection buttons"),
                           QStringLiteral("Show Cancel and Capture after selecting an area."), c.showSelectionButtons)});
}

void SettingsController::populateAccount() {
    const SettingsControls& c = controls_;
    // The inner group keeps the two buttons 8 apart, the outer one sets them 12 from the status
    // text. group() shows every widget it is given, so both buttons are visible after this line,
    // and the visibility calls below have to come after it to hide the one that does not apply.
    QWidget* account = group(12,
                             {c.accountStatus, group(8, {c.signIn, c.signOut})});
    // Only the button for the account's state shows (refreshAccount enables it); before the first
    // refresh both do.
    c.signIn->setVisible(c.signIn->isEnabled());
    c.signOut->setVisible(c.signOut->isEnabled());
    pane_->addSection(QStringLiteral("Account"),
                      {row("person.crop.circle.fill", purple(), QStringLiteral("Brimlark account"),
                           QStringLiteral("Manage the account connected to this computer."), account)});
}

// The look of the fields is set again on every visit, which is harmless because the values are the
// same each time. Their text is left alone, so a shortcut shown earlier stays as it was.
void SettingsController::populateKeyboard() {
    const SettingsControls& c = controls_;
    for (QLineEdit* field : {c.shortcut, c.fullScreenShortcut, c.recordingShortcut, c.recordingStopShortcut}) {
        // The same example in every field, in the key names the menus use.
        field->setPlaceholderText(shortcutToShow("CommandOrControl+Shift+7"));
        field->setFont(controlFont(12, QFont::Medium, true));
        field->setFixedWidth(220);
    }
    // The notice is asked for again on every visit, since the shortcuts that could not be taken
    // may differ from the last time. With an empty text the whole "Unavailable" section is left
    // out, and the label simply stays where it is.
    controls_.hotKeyNotice->setText(QString::fromStdString(hotKeyNoticeText()));
    if (!controls_.hotKeyNotice->text().isEmpty()) {
        pane_->addSection(QStringLiteral("Unavailable"),
                          {row("exclamationmark.triangle", orange(), QStringLiteral("Shortcuts that do nothing"),
                               QStringLiteral("Brimlark could not take these keys."), c.hotKeyNotice,
                               CardLayout::stacked)});
        c.hotKeyNotice->show();
    }
    pane_->addSection(QStringLiteral("Capture"),
                      {row("scissors", blue(), QStringLiteral("Take screenshot"),
                           QStringLiteral("Start an area screenshot capture."), c.shortcut),
                       row("rectangle.inset.filled", teal(), QStringLiteral("Capture full screen"),
                           QStringLiteral("Save the current display immediately."), c.fullScreenShortcut)});
    pane_->addSection(QStringLiteral("Recording"),
                      {row("record.circle.fill", red(), QStringLiteral("Record video"),
                           QStringLiteral("Select an area and start recording."), c.recordingShortcut),
                       row("stop.circle.fill", pink(), QStringLiteral("Stop recording"),
                           QStringLiteral("Finish the current recording session."), c.recordingStopShortcut)});
}

void SettingsController::populateRecording() {
    const SettingsControls& c = controls_;
    // Filled on the first visit, showing the stored qualities at once.
    bool filled = false;
    // A pop-up that already has items is skipped, so a later visit neither doubles its list nor
    // disturbs its selection.
    for (const auto& [popup, items] : {std::pair{c.videoQuality, videoQualityItems()}, std::pair{c.webcamQuality, webcamQualityItems()}}) {
        if (popup->count() > 0) continue;
        // The title is what the user sees and the item data holds the value to store. Reading
        // item.value without a check is sound only because both lists give every item a value; the
        // microphone list, whose first item has none, could not be filled this way.
        for (const SettingsPopupItem& item : items) popup->addItem(item.title, QString::fromStdString(*item.value));
        filled = true;
    }
    // Qt selects the first item when an empty pop-up gets its items, whatever is stored. With a
    // stored webcam quality of "720p" the pop-up stands on "Highest" until select() moves it to
    // the fourth item. One flag serves both pop-ups, so filling either selects in both. A stored
    // value that matches no item leaves the first one showing.
    if (filled) {
        select(c.videoQuality, services_.store.settings().recordingVideoQuality);
        select(c.webcamQuality, services_.store.settings().recordingWebcamQuality);
        refreshVideoQualityCaption();
    }
    // Caps the caption at two lines of its own font, so with a line spacing of 15 it is at most 30
    // high and a long estimate cannot push the rows below it down.
    c.videoQualityCaption->setMaximumHeight(2 * c.videoQualityCaption->fontMetrics().lineSpacing());
    // Ignored makes the layout disregard the width the text would like, so a long caption takes
    // the width of the column instead of asking for more.
    c.videoQualityCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    pane_->addSection(
        QStringLiteral("Audio"),
        {row("speaker.wave.2.fill", blue(), QStringLiteral("System audio"),
             QStringLiteral("Capture the sound this computer plays."), c.systemAudio),
         row("mic.fill", pink(), QStringLiteral("Microphone"), QStringLiteral("Record microphone audio as a backup track."),
             group(8, {c.microphone, c.microphonePopup}))});
    // The pop-up at its own width, the caption across the whole column.
    auto* quality = new QWidget;
    // The column needs a width of its own because the caption no longer asks for one. The left
    // alignment below keeps the pop-up from being stretched to these 330, while the caption, added
    // without alignment, fills them.
    quality->setFixedWidth(330);
    auto* qualityStack = new QVBoxLayout(quality);
    qualityStack->setContentsMargins(0, 0, 0, 0);
    qualityStack->setSpacing(6);
    qualityStack->addWidget(c.videoQuality, 0, Qt::AlignLeft);
    qualityStack->addWidget(c.videoQualityCaption);
    // These two are placed without group(), so they are shown here for the same reason, again
    // after they have a parent.
    c.videoQuality->show();
    c.videoQualityCaption->show();
    pane_->addSection(
        QStringLiteral("Video"),
        {row("video.fill", purple(), QStringLiteral("Video quality"),
             QStringLiteral("Estimates assume a full-display recording on this computer; recording a window or area "
                            "makes smaller files."),
             quality),
         row("camera.fill", indigo(), QStringLiteral("Webcam bubble"),
             QStringLiteral("Show the selected camera during area recording."), c.webcam),
         row("camera.aperture", teal(), QStringLiteral("Webcam quality"),
             QStringLiteral("Choose the preview camera quality preset."), c.webcamQuality)});
    pane_->addSection(
        QStringLiteral("Post-processing"),
        {row("cloud.fill", blue(), QStringLiteral("Cloud AI transcription"),
             QStringLiteral("Faster, higher-accuracy transcripts in the cloud. Off = on-device."), c.cloudTranscription),
         row("plus.magnifyingglass", orange(), QStringLiteral("Auto zoom on clicks"),
             QStringLiteral("Gently zoom in toward where you click, then ease back out. Applied to screen and area "
                            "recordings when they finish; the raw take is kept as a backup."),
             c.autoZoom)});
    // Runs on every visit, unlike the filling of the quality pop-ups above, so the toggle is
    // brought up to date each time the page is built.
    refreshCloudTranscriptionControl();
    pane_->addSection(
        QStringLiteral("While recording"),
        {row("bell.slash.fill", grey(), QStringLiteral("Run Focus shortcut"),
             QStringLiteral("Run your “Turn On Do Not Disturb” shortcut before recording, so the desktop holds back "
                            "notifications. Focus stays on until you turn it off."),
             c.suppressNotifications)});
}

void SettingsController::populateStorage() {
    const SettingsControls& c = controls_;
    // Puts the title and the folder path in one leading widget, because the path is a lasting
    // ElidedLabel while the row's own title and detail are plain strings. The title label is made
    // anew with each page; the path label and the two buttons are the controller's and are moved
    // in.
    const auto folderRow = [](const QString& icon, const QColor& tint, const QString& title, ElidedLabel* path,
                              QPushButton* choose, QPushButton* open) {
        auto* leading = new QWidget;
        auto* stack = new QVBoxLayout(leading);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        stack->addWidget(textLabel(title, controlFont(13, QFont::DemiBold), SettingsTheme::labelText()));
        stack->addWidget(path);
        path->show();
        // No row title: the buttons speak for themselves.
        return new SettingsCardRow(icon, tint, QString(), QString(), group(8, {choose, open}),
                                   CardLayout::inlineControl, leading);
    };
    pane_->addSection(QStringLiteral("Save locations"),
                      {folderRow("photo.fill", blue(), QStringLiteral("Screenshots folder"), c.screenshotFolder,
                                 c.screenshotChoose, c.screenshotOpen),
                       folderRow("film.fill", red(), QStringLiteral("Recordings folder"), c.recordingFolder,
                                 c.recordingChoose, c.recordingOpen)});
}

void SettingsController::populateCloud() {
    const SettingsControls& c = controls_;
    // The items follow the stored value on every visit, so a stored "public" or "team" shows as itself.
    const std::string stored = services_.store.settings().defaultUploadTarget.visibility;
    // A stored "team" gives three items, private, unlisted and team, and the index 2. An empty or
    // unknown value gives the two standard items and index 0, so the pop-up shows "Only me
    // (private)" without the store being changed here.
    const std::vector<SettingsPopupItem> items = defaultSharingItems(stored);
    // Without clearing, each visit would append the list again, and the index worked out below
    // would count from the first copy.
    c.defaultSharing->clear();
    for (const SettingsPopupItem& item : items) c.defaultSharing->addItem(item.title, QString::fromStdString(*item.value));
    // The index comes from the same `items` that filled the pop-up, so it always names an existing
    // row; it can be set only once the rows are there.
    c.defaultSharing->setCurrentIndex(defaultSharingIndexFor(items, stored));
    pane_->addSection(QStringLiteral("Sharing"),
                      {row("link", indigo(), QStringLiteral("Default visibility"),
                           QStringLiteral("Who can open new uploads by default. You can change any capture afterwards."),
                           c.defaultSharing)});
    // Without a session the page ends after the sharing section and the two library buttons are
    // not placed. The test is made only while building, so the page has to be built again when the
    // session changes.
    if (!session_) return;
    pane_->addSection(QStringLiteral("Cloud library"),
                      {row("icloud.fill", indigo(), QStringLiteral("Cloud library"),
                           QStringLiteral("Manage your uploaded recordings in the browser."), c.openCloudLibrary),
                       row("paintpalette.fill", pink(), QStringLiteral("Brand kit"),
                           QStringLiteral("Logo, colors, and player styling for your public share pages."), c.openBrandKit)});
}

void SettingsController::populateAITools() {
    pane_->addSection(
        QStringLiteral("Connect your AI tools"),
        {row("sparkles", orange(), QStringLiteral("Bring your recordings into Claude & Cursor"),
             QStringLiteral("Connect your library over the Model Context Protocol (MCP) so your AI agent can search "
                            "recordings, read transcripts, and run AI actions on them — turn a call into a spec, a doc, "
                            "or the next prototype. One-click connect for Claude; a token for Cursor."),
             controls_.openAITools, CardLayout::stacked)});
}

// Places the label with whatever text it has now; the list of captures is not read here, so new
// captures need no rebuilt page, only a new text in the label.
void SettingsController::populateRecent() {
    pane_->addSection(QStringLiteral("Session captures"),
                      {row("clock.fill", purple(), QStringLiteral("Recent captures"),
                           QStringLiteral("Recent captures are kept in memory for the current app session."),
                           controls_.recentText, CardLayout::stacked)});
}

} // namespace brimlark
