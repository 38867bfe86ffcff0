#pragma once
// The "Actions & connections" sheet over a review window: a row per tool, connected ones
// first. A row of a connected tool runs its action, any other supported row starts connecting
// it; either way the sheet ends first and the caller does the work. The close button ends it
// without a choice. The connected set is the one given when the sheet opens.

#include "IntegrationActionCatalog.h"

#include <QDialog>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QScrollArea;

namespace brimlark {

class ReviewActionRow;
class ReviewCircleGlassButton;

class IntegrationConnectSheet final : public QDialog {
    Q_OBJECT
public:
    using ProviderCallback = std::function<void(const std::string& provider)>;

    // Opens the sheet window-modal over `parent` and returns at once; the sheet deletes itself
    // when it ends.
    static IntegrationConnectSheet* present(QWidget* parent, std::set<std::string> connected, ProviderCallback onRun,
                                            ProviderCallback onConnect);

    const std::vector<ReviewActionRow*>& rows() const { return m_rows; }
    QScrollArea* list() const { return m_list; }
    ReviewCircleGlassButton* closeButton() const { return m_close; }

private:
    IntegrationConnectSheet(QWidget* parent, std::set<std::string> connected, ProviderCallback onRun,
                            ProviderCallback onConnect);
    ReviewActionRow* makeRow(const IntegrationAction& action);

    std::set<std::string> m_connected;
    ProviderCallback m_onRun;
    ProviderCallback m_onConnect;
    std::vector<ReviewActionRow*> m_rows;
    QScrollArea* m_list = nullptr;
    ReviewCircleGlassButton* m_close = nullptr;
};

} // namespace brimlark
