/*
 * Runs an opener program and turns its exit status, or its still running after the wait, into a
 * yes or no, blocking the calling thread meanwhile.
 */
#include "OpenerProgram.h"

#include <QProcess>

namespace brimlark::platform {

bool runOpenerProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds answerWait) {
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    // The result is ignored because false can mean a timeout or a process that had already ended;
    // the state below tells them apart.
    process->waitForFinished(static_cast<int>(answerWait.count()));
    if (process->state() == QProcess::NotRunning) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return opened;
    }
    // Still running: a browser in the foreground. Destroying the object would kill it.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

} // namespace brimlark::platform
