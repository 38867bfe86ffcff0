/*
 * Builds a frameless, window-modal sheet that lists the tools and hands a click back to its
 * caller. present() creates it, attaches the backdrop and opens it without waiting. The
 * constructor takes the ordered actions from the catalogue, makes a row for each with makeRow()
 * and places the title, button and list by fixed arithmetic, since the sheet has no layout of its
 * own. The connected set is stored first, because the order of the rows and the callback a row
 * leads to are both decided from it at construction.
 */
#include "IntegrationConnectSheet.h"

#include "app/controls/SheetBackdrop.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brimlark {

IntegrationConnectSheet* IntegrationConnectSheet::present(QWidget* parent, std::set<std::string> connected,
                                                          ProviderCallback onRun, ProviderCallback onConnect) {
    auto* sheet = new IntegrationConnectSheet(parent, std::move(connected), std::move(onRun), std::move(onConnect));
    SheetBackdrop::attach(sheet);
    sheet->open();
    return sheet;
}

IntegrationConnectSheet::IntegrationConnectSheet(QWidget* parent, std::set<std::string> connected,
                                                 ProviderCallback onRun, ProviderCallback onConnect)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_connected(std::move(connected)),
      m_onRun(std::move(onRun)), m_onConnect(std::move(onConnect)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Actions & connections"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground());
    setPalette(palette);

    auto* title = textLabel(QStringLiteral("Actions & connections"), controlFont(15, QFont::Bold), Qt::white, this);
    auto* subtitle = textLabel(QStringLiteral("Run a connected action, or connect a new tool."),
                               controlFont(12, QFont::Normal), whiteAlpha(0.55), this);
    m_close = new ReviewCircleGlassButton(QStringLiteral("xmark"), this);
    m_close->setFixedSize(24, 24);
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->onClick = [this] { reject(); };

    // Reads m_connected, not the parameter, which has been moved from by now.
    const auto actions = IntegrationActionCatalog::connectSheetActions(m_connected);
    // Has no parent until setWidget() below gives it to the scroll area, which then owns it
    // together with the rows.
    auto* document = new QWidget;
    document->setPalette(palette);
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    for (const auto& action : actions) {
        auto* row = makeRow(action);
        m_rows.push_back(row);
        stack->addWidget(row);
    }
    stack->addStretch(1);

    m_list = new QScrollArea(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setPalette(palette);
    m_list->setWidget(document);
    const int listHeight = IntegrationActionCatalog::listHeight(static_cast<int>(actions.size()));
    m_list->setFixedHeight(listHeight);

    // Title 20 below the top and 22 in, the subtitle 3 under it, the close button 18 from the
    // top and the right, the list 14 under the subtitle with 16 on both sides, 18 under it.
    constexpr int width = 480;
    const int titleHeight = title->sizeHint().height(), subtitleHeight = subtitle->sizeHint().height();
    // The title is 480 - 22 - 48 = 410 wide and so ends at 432, 6 short of the close button, which
    // starts at 480 - 18 - 24 = 438.
    title->setGeometry(22, 20, width - 22 - 48, titleHeight);
    subtitle->setGeometry(22, 20 + titleHeight + 3, width - 22 - 16, subtitleHeight);
    m_close->move(width - 18 - 24, 18);
    // With a title 18 high and a subtitle 15 high the list starts at 20 + 18 + 3 + 15 + 14 = 70;
    // three rows take 156, which makes the sheet 70 + 156 + 18 = 244 high.
    const int listTop = 20 + titleHeight + 3 + subtitleHeight + 14;
    m_list->setGeometry(16, listTop, width - 32, listHeight);
    setFixedSize(width, listTop + listHeight + 18);

    // Nothing looks chosen when the sheet opens; Tab reaches the rows and the close button.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

ReviewActionRow* IntegrationConnectSheet::makeRow(const IntegrationAction& action) {
    auto* row = new ReviewActionRow(action.symbol, IntegrationActionCatalog::displayName(action.provider),
                                    IntegrationActionCatalog::rowSubtitle(action, m_connected),
                                    ReviewActionRowStyle::neutral);
    // A connected tool and one that is not differ by this line alone: it is drawn.
    row->setSubtitleShown(true);
    // An unsupported tool leaves early: its row is dimmed, disabled and gets no onClick. The row
    // takes ownership of the effect.
    if (!IntegrationActionCatalog::supported().contains(action.provider)) {
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.45);
        row->setGraphicsEffect(dim);
        row->setEnabled(false);
        return row;
    }
    // Fixed when the row is made, so a click follows what the row's subtitle says.
    const bool connected = m_connected.contains(action.provider);
    // The callback is copied out before accept(), so calling it does not rely on the sheet's
    // members once the sheet has ended. With an empty callback the click just closes the sheet.
    row->onClick = [this, provider = action.provider, connected] {
        // The sheet ends first; then the caller runs or connects.
        const auto callback = connected ? m_onRun : m_onConnect;
        accept();
        if (callback) callback(provider);
    };
    return row;
}

} // namespace brimlark
