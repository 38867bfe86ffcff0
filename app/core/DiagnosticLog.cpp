#include "DiagnosticLog.h"

namespace brimlark {

// Info and above would show by default; these lines are written at debug level, which is not.
Q_LOGGING_CATEGORY(diagnosticsLog, "brimlark.diagnostics", QtInfoMsg)

void logDiagnostic(const QString& line) { qCDebug(diagnosticsLog).noquote() << line; }

void logDiagnostic(const std::string& line) { logDiagnostic(QString::fromStdString(line)); }

} // namespace brimlark
