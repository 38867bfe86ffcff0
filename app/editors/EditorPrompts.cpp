/*
 * Asks the user through Qt's own dialogs: a message box for alerts and a file dialog for choosing
 * where to save. Both calls block until the dialog is answered and turn the answer into a plain
 * value, an index or a path.
 */
#include "EditorPrompts.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace brimlark {

int QtEditorPrompts::runAlert(const AlertRequest& request) {
    QMessageBox box(parent_);
    box.setTextFormat(Qt::PlainText);  // file names and server texts are outside text
    switch (request.style) {
    case AlertStyle::informational: box.setIcon(QMessageBox::Information); break;
    case AlertStyle::warning: box.setIcon(QMessageBox::Warning); break;
    case AlertStyle::critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    // The informative label is made by the call above and does not take the
    // box's format: server texts must never be read as markup.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : request.buttons) buttons.append(box.addButton(title, QMessageBox::AcceptRole));
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    // The index counts in the order of request.buttons, whatever order the platform shows them in.
    // It is -1 when no listed button was clicked, as with an empty list, where Qt supplies a
    // button of its own.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

std::optional<std::filesystem::path> QtEditorPrompts::chooseSaveFile(const SavePanelRequest& request) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QFile::decodeName(request.folder.c_str()));
    dialog.selectFile(request.proposedName);
    dialog.setNameFilter(QStringLiteral("*.") + request.requiredSuffix);
    // Typing "shot" with the suffix "png" yields "shot.png".
    dialog.setDefaultSuffix(request.requiredSuffix);
    // Cancelling gives no path, which callers must tell apart from a chosen file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}

} // namespace brimlark
