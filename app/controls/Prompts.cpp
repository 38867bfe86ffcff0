#include "app/controls/Prompts.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SheetBackdrop.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QGridLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace brimlark {

namespace {
// The width an alert's text may take before it wraps.
constexpr int kUnwrappedTextWidth = 320;
} // namespace

int QtPrompts::runAlert(const AlertRequest& request) { return answerAlert(request).button; }

AlertAnswer QtPrompts::answerAlert(const AlertRequest& request) {
    QMessageBox box(parent_);
    applyDarkSurfaceLook(&box);  // dark over any window, and on its own, whatever the desktop's look
    // Over a window the alert blocks that window only, not the whole application, unless asked.
    if (request.applicationModal) box.setWindowModality(Qt::ApplicationModal);
    else if (parent_) box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);  // file names and server texts are outside text
    switch (request.style) {
    case AlertStyle::informational: box.setIcon(QMessageBox::Information); break;
    case AlertStyle::warning: box.setIcon(QMessageBox::Warning); break;
    case AlertStyle::critical: box.setIcon(QMessageBox::Critical); break;
    }
    if (!request.icon.isNull()) box.setIconPixmap(request.icon.pixmap(QSize(64, 64), box.devicePixelRatioF()));
    box.setText(request.message);
    // The message is the alert's title: in the title bar, and set apart from the text under it.
    box.setWindowTitle(request.message);
    if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    box.setInformativeText(request.informativeText);
    // The informative label is made by the call above and does not take the
    // box's format: server texts must never be read as markup.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        // An address or a path in it can be selected and copied by hand.
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // QMessageBox sizes itself to the title and the buttons and wraps the text below into that
        // width, so a short line ("Version 0.1.0 (707)" under "Brimlark") broke in two. A line up to
        // the usual width of an alert keeps its own width; longer texts wrap at that width.
        int widest = 0;
        for (const QString& line : request.informativeText.split(QLatin1Char('\n')))
            widest = std::max(widest, informative->fontMetrics().horizontalAdvance(line));
        if (widest <= kUnwrappedTextWidth) informative->setWordWrap(false);
        else informative->setMinimumWidth(kUnwrappedTextWidth);
    }
    QLineEdit* field = nullptr;
    if (request.textField) {
        // Below the texts, across the text column, above the buttons.
        field = new QLineEdit(request.textField->text);
        field->setPlaceholderText(request.textField->placeholder);
        field->setFixedSize(320, 24);
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        auto* buttonRow = box.findChild<QDialogButtonBox*>();
        const int at = grid && buttonRow ? grid->indexOf(buttonRow) : -1;
        if (at >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttonRow);
            grid->addWidget(field, row, 1, 1, std::max(1, grid->columnCount() - 1));
            grid->addWidget(buttonRow, row + 1, column, rowSpan, columnSpan);
        } else {
            box.layout()->addWidget(field);
        }
    }
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < request.buttons.size(); ++i)
        buttons.append(box.addButton(request.buttons[i], request.destructiveButton == i ? QMessageBox::DestructiveRole
                                                                                       : QMessageBox::AcceptRole));
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    if (field) QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    // A dark alert over a dark window would melt into it: like a sheet, it gets a pale edge and a
    // shadow, and the window it stands in front of (its own, or the one in front when it has none) is
    // dimmed.
    SheetBackdrop::attach(&box, parent_ ? parent_ : QApplication::activeWindow());
    box.exec();
    return {static_cast<int>(buttons.indexOf(box.clickedButton())), field ? field->text() : QString()};
}

namespace {
// The file or folder the user picked; none when the dialog was dismissed.
std::optional<std::filesystem::path> chosenPath(QFileDialog& dialog) {
    applyDarkSurfaceLook(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}
} // namespace

std::optional<std::filesystem::path> QtPrompts::chooseSaveFile(const SavePanelRequest& request) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QFile::decodeName(request.folder.c_str()));
    dialog.selectFile(request.proposedName);
    dialog.setNameFilter(QStringLiteral("*.") + request.requiredSuffix);
    dialog.setDefaultSuffix(request.requiredSuffix);
    return chosenPath(dialog);
}

std::optional<std::filesystem::path> QtPrompts::chooseImageFile(const ImageChooserRequest& request) {
    // Modal to the presenting window only; without one, to the whole application.
    QFileDialog dialog(request.presentingWindow ? request.presentingWindow->window() : parent_);
    dialog.setWindowModality(request.presentingWindow ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.acceptTitle);
    // PNG, JPEG and HEIC by name, then whatever else the installed image plugins read.
    QStringList patterns{QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                         QStringLiteral("*.heic"), QStringLiteral("*.heif")};
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format).toLower();
        if (!patterns.contains(pattern)) patterns << pattern;
    }
    dialog.setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    return chosenPath(dialog);
}

std::optional<std::filesystem::path> QtPrompts::chooseFolder(const FolderChooserRequest& request) {
    QFileDialog dialog(request.presentingWindow ? request.presentingWindow->window() : parent_);
    dialog.setWindowModality(request.presentingWindow ? Qt::WindowModal : Qt::ApplicationModal);
    // Qt's own dialog: the desktop's chooser would ignore the message and the button title.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QFile::decodeName(request.folder.c_str()));
    dialog.setLabelText(QFileDialog::Accept, request.button);
    dialog.setWindowTitle(request.message);
    return chosenPath(dialog);
}

} // namespace brimlark
