#pragma once
// Diagnostic lines: what the application's parts note as they go ("[frame-bake] finishRecording:
// …", "[webcam] …", "[export] …"), each starting with its part's bracketed tag. They are for
// whoever looks into a problem, not for the user: they go to Qt's logging in the category
// "brimlark.diagnostics" at debug level, which is off unless asked for, e.g.
//
//     QT_LOGGING_RULES="brimlark.diagnostics.debug=true" build/app/Brimlark
//
// Thread-safe.

#include <QLoggingCategory>
#include <QString>

#include <string>

namespace brimlark {

Q_DECLARE_LOGGING_CATEGORY(diagnosticsLog)

void logDiagnostic(const QString& line);
void logDiagnostic(const std::string& line);

} // namespace brimlark
