/*
 * Builds the home window, a sidebar beside a panel that holds one view at a time, and keeps that
 * view in step with the window's state. A press or a setter changes the selected tab, the sign-in
 * flag, the captures or the session, and rerenderCurrentTab() then replaces the view with one
 * built from those fields. The library view and the provided settings content outlive such a swap;
 * the other views are built afresh. What the user asks for leaves through `callbacks`, where an
 * unset entry is skipped. The public state changes assert that they run on the main thread.
 */
#include "app/home/HomeWindow.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/home/CaptureLibraryView.h"
#include "app/home/HomeRules.h"
#include "app/home/HomeTheme.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/OpenerProgram.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// The window behind showShared(). The pointer does not own it and turns null when the window is
// deleted, so the next showShared() makes a new one.
QPointer<HomeWindow> s_shared;

// A plain panel filled with one colour.
class FilledPanel : public QWidget {
public:
    explicit FilledPanel(QColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_); }

private:
    QColor fill_;
};

// The sign-in pane keeps its close button in the top-right corner.
class SignInPane final : public QWidget {
public:
    explicit SignInPane(QWidget* parent = nullptr) : QWidget(parent) {}
    // Set by buildSignInPane() once the button exists; until then a resize leaves it alone. The
    // button is a child of the pane, outside its layout, which is why it is placed by hand.
    QWidget* closeButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A gap of 20 from the right edge and the button's own 24: a pane 800 wide puts it at x =
        // 756.
        if (closeButton) closeButton->move(width() - 20 - 24, 20);
    }
};

// The result has no parent yet; the layout it is added to gives it one, and with that an owner.
QWidget* emptyState(const QString& message) {
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(10);
    auto* icon = new QLabel(view);
    icon->setAccessibleDescription(QStringLiteral("Empty"));
    icon->setFixedSize(32, 32);
    icon->setPixmap(symbolPixmap(QStringLiteral("tray"), {28, 28}, HomeTheme::mutedText()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(homeLabel(message, controlFont(13, QFont::Normal), HomeTheme::secondaryText()));
    layout->addStretch(1);
    return view;
}

QLabel* paneHeading(const QString& title) { return homeLabel(title, controlFont(26, QFont::DemiBold), Qt::white); }

} // namespace

HomeWindow& HomeWindow::showShared() {
    assertMainThread();
    if (!s_shared) s_shared = new HomeWindow;
    HomeWindow& window = *s_shared;
    // All three calls are needed for a window that exists already: show() brings back a hidden
    // one, raise() lifts one that is covered, and activateWindow() asks for the keyboard.
    window.show();
    window.raise();
    window.activateWindow();
    return window;
}

// Null before the first showShared() and again after the window is deleted; unlike showShared(),
// it creates nothing.
HomeWindow* HomeWindow::shared() { return s_shared.data(); }

HomeWindow::HomeWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    assertMainThread();
    setWindowTitle(QStringLiteral("Brimlark"));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    applyDarkSurfaceLook(this);
    // Read after the dark look is applied, so whatever that set in the palette stays and only
    // these two roles change.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, HomeTheme::windowBackground());
    palette.setColor(QPalette::Base, HomeTheme::sidebarBackground());
    setPalette(palette);
    // The opener's answer, not QDesktopServices': that one counts a started `xdg-open` as opened,
    // even when it finds no mail program.
    openMailLink = [](const QString& link) { return platform::runOpenerProgram(QStringLiteral("xdg-open"), {link}); };
    // Relies on the resize() above, since rect() must already have the initial size to be centred.
    // With no screen the position is left to the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setHandleWidth(1);
    // Dragging the divider stops at the sidebar's minimum width of 200 instead of folding a side
    // away.
    splitter_->setChildrenCollapsible(false);
    QWidget* sidebar = buildSidebar();
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(260);
    contentHost_ = new FilledPanel(HomeTheme::windowBackground());
    auto* hostLayout = new QVBoxLayout(contentHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    splitter_->addWidget(sidebar);
    splitter_->addWidget(contentHost_);
    // The divider: black at 40 % over the window's colour. (A style sheet would do it too, but it
    // puts every widget below it on the desktop's palette instead of the dark one.)
    if (QSplitterHandle* handle = splitter_->handle(1)) {
        QPalette divider = handle->palette();
        // The blend is worked out beforehand as an opaque colour: black at 40 % leaves 0.6 of each
        // channel, so red goes from 0.075 to 0.045.
        const QColor under = HomeTheme::windowBackground();
        divider.setColor(QPalette::Window, QColor::fromRgbF(float(under.redF() * 0.6), float(under.greenF() * 0.6),
                                                            float(under.blueF() * 0.6)));
        handle->setPalette(divider);
        // Makes Qt fill the handle with the Window colour just set.
        handle->setAutoFillBackground(true);
    }
    // Width gained by enlarging the window goes to the content; the sidebar keeps what it has.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    root->addWidget(splitter_);
    // 221 is the sidebar's 220 and the divider's single pixel.
    splitter_->setSizes({220, kInitialSize.width() - 221});
    // Again once the first layout has run, which may have shared the width out differently.
    QTimer::singleShot(0, this, [this] { splitter_->setSizes({220, std::max(1, width() - 221)}); });
    // Must follow the sidebar and contentHost_: it marks a row in sidebarRows_, and
    // rerenderCurrentTab() does nothing without the host.
    selectTab(HomeTab::home);
    // No control starts with the focus ring; Tab reaches them from here.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
}

// Runs before QWidget's destructor deletes the children; content still inside the window at that
// point would be deleted with them.
HomeWindow::~HomeWindow() {
    // The settings content belongs to whoever provided it.
    if (settingsContent_) settingsContent_->setParent(nullptr);
}

void HomeWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), HomeTheme::windowBackground()); }

void HomeWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides: show() brings the same window back as it was.
    event->accept();
}

// Called once, from the constructor. The rows and the tile are remembered in sidebarRows_ and
// avatarTile_, so selectTab() and setAuthSession() update them in place while only the content
// panel is rebuilt.
QWidget* HomeWindow::buildSidebar() {
    auto* sidebar = new FilledPanel(HomeTheme::sidebarBackground());
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(10, 44, 10, 18);
    layout->setSpacing(0);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(8, 0, 8, 0);
    brand->setSpacing(10);
    brand->addWidget(new GradientDotView(20));
    brand->addWidget(homeLabel(QStringLiteral("Brimlark"), controlFont(16, QFont::DemiBold), Qt::white));
    brand->addStretch(1);
    layout->addLayout(brand);
    layout->addSpacing(24);

    sidebarRows_.clear();
    // The press callbacks here and in the tab builders hold this guarded pointer and test it
    // first, so one that runs after the window is deleted does nothing.
    const QPointer<HomeWindow> self(this);
    for (HomeTab tab : kAllHomeTabs) {
        auto* row = new SidebarRowView(tab, [self](HomeTab chosen) { if (self) self->selectTab(chosen); });
        sidebarRows_.push_back(row);
        layout->addWidget(row);
        layout->addSpacing(2);
    }
    layout->addStretch(1);

    layout->addWidget(new SidebarLinkRowView(QStringLiteral("Feedback"), QStringLiteral("envelope"),
                                             [self] { if (self) self->openFeedback(); }));
    layout->addSpacing(2);
    layout->addWidget(new SidebarLinkRowView(QStringLiteral("Cloud library"), QStringLiteral("icloud.fill"), [self] {
        if (self && self->callbacks.onOpenCloudLibrary) self->callbacks.onOpenCloudLibrary();
    }));
    layout->addSpacing(10);
    auto* tile = new AvatarTileView;
    // The session is looked up at the press, not when the tile is built, so signing in or out
    // needs no new callback: without a session the tile opens the sign-in pane, with one the
    // account settings.
    tile->setOnTap([self] {
        if (!self) return;
        if (!self->authSession_) return self->showSignInPane();
        if (self->callbacks.onOpenAccountSettings) self->callbacks.onOpenAccountSettings();
    });
    tile->setSession(authSession_);
    avatarTile_ = tile;
    auto* tileRow = new QHBoxLayout;
    tileRow->setContentsMargins(4, 0, 4, 0);
    tileRow->addWidget(tile);
    layout->addLayout(tileRow);
    return sidebar;
}

void HomeWindow::openFeedback() {
    const QString address = QString::fromLatin1(kHomeFeedbackAddress);
    const auto link = feedbackMailLink(address);
    // Stops when the address gives no link, when no opener is set, or when the opener reports
    // success. What follows is only for an opening that failed.
    if (!link || !openMailLink || openMailLink(*link)) return;
    QtPrompts ownPrompts(this);
    // A prompt or clipboard set on the window takes the place of the real one. The prompt shows
    // the bare address, while the link passed beside it carries the "mailto:" form.
    sayWherePageIs(prompts ? *prompts : ownPrompts, clipboard ? *clipboard : platform::systemClipboard(),
                   {.address = QUrl(*link),
                    .title = QStringLiteral("Couldn't Open Your Mail App"),
                    .lead = QStringLiteral("No mail app opened a new message. Write to this address from your mail:"),
                    .shown = address,
                    .copyButton = QStringLiteral("Copy Address")});
}

// Also leaves the sign-in pane, so pressing the row that is already selected closes the pane and
// shows that tab again. The fields are set first because the rebuild reads them.
void HomeWindow::selectTab(HomeTab tab) {
    assertMainThread();
    showingSignIn_ = false;
    selectedTab_ = tab;
    for (SidebarRowView* row : sidebarRows_) row->setSelected(row->tab() == tab);
    rerenderCurrentTab();
}

void HomeWindow::showSignInPane() {
    assertMainThread();
    // With a session there is nothing to sign in to, so the Settings tab opens instead.
    if (authSession_) return selectTab(HomeTab::settings);
    // selectedTab_ is left as it was: the sidebar keeps its mark, and closing the pane returns to
    // that tab.
    showingSignIn_ = true;
    rerenderCurrentTab();
}

void HomeWindow::closeSignInPane() {
    assertMainThread();
    // A call with no pane showing would otherwise rebuild the tab for nothing and lose its scroll
    // position.
    if (!showingSignIn_) return;
    showingSignIn_ = false;
    rerenderCurrentTab();
}

void HomeWindow::setRecentCaptures(std::vector<Capture> captures) {
    assertMainThread();
    // Stored whichever tab is showing, because the home and library tabs both read this list when
    // they are next built.
    recentCaptures_ = std::move(captures);
    if (selectedTab_ == HomeTab::library && captureLibrary_) {
        // Only the library's results: its search, filter, sort and scroll stay, and a sign-in pane
        // over it stays too.
        captureLibrary_->captures = recentCaptures_;
        captureLibrary_->rebuildResults(false);
        return;
    }
    // Elsewhere the whole view is rebuilt, which on the home tab brings new rows and a fresh
    // greeting.
    rerenderCurrentTab();
}

// Takes a new session, or none after signing out. The session and the greeting's name are both set
// before the rebuild, since the home tab reads the name while it is built.
void HomeWindow::setAuthSession(std::optional<CloudAuthSession> session) {
    assertMainThread();
    authSession_ = std::move(session);
    userDisplayName_ = authSession_ ? greetingName(*authSession_) : std::nullopt;
    // Signing in closes the pane and shows the selected tab. Signing out does not touch the flag,
    // so a pane that is open stays open.
    if (authSession_) showingSignIn_ = false;
    if (avatarTile_) avatarTile_->setSession(authSession_);
    rerenderCurrentTab();
}

// The namespace is spelled out because this member hides the free function of the same name. The
// hour is read when the home tab is built, so a greeting on screen changes at the next rebuild,
// not at the stroke of noon.
QString HomeWindow::greetingText() const { return brimlark::greetingText(clock().time().hour(), userDisplayName_); }

// Swaps the one view in the content panel: the old view is taken out first, then the next is built
// from showingSignIn_ and selectedTab_. The sign-in pane wins over the tab while its flag is set.
// Callers set the fields before they call.
void HomeWindow::rerenderCurrentTab() {
    if (!contentHost_) return;
    if (QWidget* old = currentTabView_) {
        old->hide();
        // The provided content must leave the old container before that is deleted, or it would be
        // deleted as its child. Content that has since been moved to another parent is left alone.
        if (settingsContent_ && old->isAncestorOf(settingsContent_)) {
            settingsContent_->hide();
            settingsContent_->setParent(nullptr);
        }
        // The library view is kept; anything else goes once the event that led here has finished
        // (a click inside the old view may be what re-rendered it).
        if (old != captureLibrary_) old->deleteLater();
        // This only takes the view out of the layout. The library view stays a hidden child of the
        // panel, ready for the next visit, and is deleted with the window.
        contentHost_->layout()->removeWidget(old);
        currentTabView_ = nullptr;
    }
    QWidget* next = nullptr;
    if (showingSignIn_) {
        next = buildSignInPane();
    } else {
        switch (selectedTab_) {
        case HomeTab::home: next = buildHomeTab(); break;
        case HomeTab::library: next = buildLibraryTab(); break;
        case HomeTab::settings: next = buildSettingsTab(); break;
        }
    }
    contentHost_->layout()->addWidget(next);
    // Needed for the library view above all: it was hidden explicitly when it was swapped out and
    // would stay so.
    next->show();
    currentTabView_ = next;
    // Counts full swaps; the in-place refresh in setRecentCaptures() does not add to it.
    ++renderCount_;
}

// Shared by the two "View all" links. The sidebar's row calls selectTab() directly, so
// onShowLibrary is told about the links and not about that row.
void HomeWindow::showLibraryFromLink() {
    selectTab(HomeTab::library);
    if (callbacks.onShowLibrary) callbacks.onShowLibrary();
}

// Builds the page anew from the clock, the name and recentCaptures_. Nothing is kept from the page
// before it, so its scroll position starts over.
QWidget* HomeWindow::buildHomeTab() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("homeTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so its rows stretch with the window and only the
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new QWidget;
    auto* layout = new QVBoxLayout(document);
    layout->setContentsMargins(44, 44, 44, 40);
    layout->setSpacing(0);
    const QPointer<HomeWindow> self(this);

    auto* top = new QHBoxLayout;
    top->setSpacing(20);
    auto* greeting = homeLabel(greetingText(), controlFont(24, QFont::Normal), whiteAlpha(0.8));
    greeting->setObjectName(QStringLiteral("greeting"));
    // The stretch gives the greeting the spare width, which keeps the button at the right edge.
    top->addWidget(greeting, 1);
    auto* screenshot = new QPushButton(QStringLiteral("Take screenshot"));
    screenshot->setObjectName(QStringLiteral("takeScreenshot"));
    screenshot->setIcon(QIcon(symbolPixmap(QStringLiteral("camera.viewfinder"), {16, 16}, Qt::white)));
    screenshot->setMinimumHeight(40);
    screenshot->setCursor(Qt::PointingHandCursor);
    connect(screenshot, &QPushButton::clicked, this, [self] {
        if (self && self->callbacks.onTakeScreenshot) self->callbacks.onTakeScreenshot();
    });
    top->addWidget(screenshot);
    layout->addLayout(top);
    layout->addSpacing(22);

    auto* card = new StartRecordingCard([self](HUDSourcePreset preset) {
        if (!self) return;
        // The preset callback comes first. The plain one is a fallback and is not told which
        // source was chosen.
        if (self->callbacks.onStartRecordingPreset) return self->callbacks.onStartRecordingPreset(preset);
        if (self->callbacks.onStartRecording) self->callbacks.onStartRecording();
    });
    card->setFixedHeight(320);
    layout->addWidget(card);
    layout->addSpacing(32);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(homeLabel(QStringLiteral("Recent captures"), controlFont(15, QFont::DemiBold), Qt::white));
    header->addStretch(1);
    header->addWidget(new LinkButton(QStringLiteral("View all"), [self] { if (self) self->showLibraryFromLink(); }));
    layout->addLayout(header);
    layout->addSpacing(14);

    // Works on a sorted, shortened copy; recentCaptures_ keeps its full length for the library
    // tab.
    const RecentListPlan plan = recentListPlan(recentCaptures_);
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    if (plan.rows.empty()) {
        list->addWidget(emptyState(QStringLiteral("Your screenshots and recordings will appear here.")));
    }
    for (const Capture& capture : plan.rows) {
        list->addWidget(new RecentRecordingRow(capture, [self](const Capture& opened) {
            if (self && self->callbacks.onOpenCapture) self->callbacks.onOpenCapture(opened);
        }));
    }
    if (plan.countedLinkTitle) {
        auto* more = new LinkButton(*plan.countedLinkTitle, [self] { if (self) self->showLibraryFromLink(); });
        more->setObjectName(QStringLiteral("countedViewAll"));
        list->addWidget(more, 0, Qt::AlignLeft);
    }
    layout->addLayout(list);
    // Takes up the spare height, so a short list stays below its header instead of spreading out.
    layout->addStretch(1);
    // Has to come before the two fill settings below, because QScrollArea::setWidget() turns the
    // page's automatic background fill on.
    scroll->setWidget(document);
    // The panel's own colour shows through.
    scroll->viewport()->setAutoFillBackground(false);
    document->setAutoFillBackground(false);
    return scroll;
}

QWidget* HomeWindow::buildLibraryTab() {
    // Made on the first visit and used again after that, which is how the search, filter and
    // scroll survive a change of tab.
    if (!captureLibrary_) captureLibrary_ = new CaptureLibraryView;
    const QPointer<HomeWindow> self(this);
    captureLibrary_->onOpen = [self](const Capture& capture) {
        if (self && self->callbacks.onOpenCapture) self->callbacks.onOpenCapture(capture);
    };
    // The list goes in before the rebuild, so that results are made from the current captures and
    // not from those of the last visit.
    captureLibrary_->captures = recentCaptures_;
    captureLibrary_->rebuildResults(false);
    return captureLibrary_;
}

// Asks the provider on each build, so it may hand back the same widget or another. With no
// provider, or a null answer, the pane below offers a button that opens the settings through a
// callback.
QWidget* HomeWindow::buildSettingsTab() {
    if (callbacks.settingsContentProvider) {
        if (QWidget* content = callbacks.settingsContentProvider()) {
            auto* container = new QWidget;
            container->setObjectName(QStringLiteral("settingsContainer"));
            auto* layout = new QVBoxLayout(container);
            layout->setContentsMargins(0, 0, 0, 0);
            // Takes the content out of whatever parent it came with before it joins this
            // container.
            content->setParent(nullptr);
            layout->addWidget(content);
            // Changing a widget's parent hides it, so it has to be shown again.
            content->show();
            // Remembered so that rerenderCurrentTab() and the destructor can take it out before
            // its container is deleted.
            settingsContent_ = content;
            return container;
        }
    }
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("settingsFallback"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(44, 44, 44, 44);
    layout->setSpacing(0);
    layout->addWidget(paneHeading(QStringLiteral("Settings")));
    layout->addSpacing(14);
    auto* text = homeLabel(QStringLiteral("Manage shortcuts, recording defaults, storage folders, and your account."),
                            controlFont(13, QFont::Normal), HomeTheme::secondaryText());
    text->setWordWrap(true);
    text->setMaximumWidth(520);
    layout->addWidget(text);
    layout->addSpacing(22);
    const QPointer<HomeWindow> self(this);
    auto* open = new PillButton(QStringLiteral("Open settings…"), QString(), [self] {
        if (self && self->callbacks.onOpenSettings) self->callbacks.onOpenSettings();
    });
    open->setFixedSize(200, 38);
    layout->addWidget(open);
    layout->addStretch(1);
    return pane;
}

// Builds the pane afresh each time it opens. The close button and "Maybe later" both end in
// closeSignInPane(). The provider buttons only report the choice; the pane goes away once
// setAuthSession() receives a session.
QWidget* HomeWindow::buildSignInPane() {
    auto* pane = new SignInPane;
    pane->setObjectName(QStringLiteral("signInPane"));
    const QPointer<HomeWindow> self(this);
    const auto close = [self] { if (self) self->closeSignInPane(); };

    auto* closeButton = new QToolButton(pane);
    closeButton->setObjectName(QStringLiteral("signInClose"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    closeButton->setFixedSize(24, 24);
    closeButton->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), {14, 14}, whiteAlpha(0.6))));
    closeButton->setCursor(Qt::PointingHandCursor);
    // The click leads to a rebuild that removes this very pane. That works because
    // rerenderCurrentTab() deletes it later, after the button's signal has returned.
    connect(closeButton, &QToolButton::clicked, pane, close);
    // From here on the pane's resizeEvent() keeps the button in its corner.
    pane->closeButton = closeButton;

    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new GradientDotView(64, pane), 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(homeLabel(QStringLiteral("Sign in to Brimlark"), controlFont(24, QFont::Bold), Qt::white),
                      0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto* body = homeLabel(QStringLiteral("Save recordings to the cloud, sync settings across machines, and share links "
                                           "anywhere. Capture works without an account \u2014 sign in only when you're "
                                           "ready to publish."),
                            controlFont(13, QFont::Normal), HomeTheme::secondaryText());
    body->setWordWrap(true);
    // Centres the lines inside the label; the alignment given to addWidget() below centres the
    // label in the pane.
    body->setAlignment(Qt::AlignHCenter);
    body->setFixedWidth(380);
    // A centred item gets its hinted height, not the height its wrapped lines need: set it.
    body->setFixedHeight(body->heightForWidth(380));
    layout->addWidget(body, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    auto* apple = new SignInProviderButton(SignInProviderButton::Provider::apple, [self] {
        if (self && self->callbacks.onSignInWithApple) self->callbacks.onSignInWithApple();
    });
    apple->setFixedSize(340, 54);
    layout->addWidget(apple, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto* google = new SignInProviderButton(SignInProviderButton::Provider::google, [self] {
        if (self && self->callbacks.onSignInWithGoogle) self->callbacks.onSignInWithGoogle();
    });
    google->setFixedSize(340, 54);
    layout->addWidget(google, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    auto* later = new QPushButton(QStringLiteral("Maybe later"));
    later->setObjectName(QStringLiteral("maybeLater"));
    later->setFlat(true);
    later->setFont(controlFont(12, QFont::Normal));
    later->setCursor(Qt::PointingHandCursor);
    // An alpha of 115 out of 255 is about 0.45, the same white as HomeTheme::mutedText().
    later->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255, 255, 255, 115); border: none; }"));
    connect(later, &QPushButton::clicked, pane, close);
    layout->addWidget(later, 0, Qt::AlignHCenter);
    // The title's centre sits a little above the pane's middle.
    layout->addStretch(1);
    // The two stretches share the rest equally, so this fixed space lifts the group by half of it,
    // 60. In a pane 800 high, a group of 400 leaves 280, or 140 on each side, and its centre is at
    // 340 instead of 400.
    layout->addSpacing(120);
    // The button was created before the other children and would lie beneath them where they
    // overlap; raising it keeps it visible and clickable.
    closeButton->raise();
    return pane;
}

} // namespace brimlark
