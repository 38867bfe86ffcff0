#include "FileOpener.h"
#include "OpenerProgram.h"

#include <QFile>
#include <QUrl>

namespace brimlark::platform {

bool SystemFileOpener::open(const std::filesystem::path& file) {
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error) return false;
    // A URL, never the bare path: a name starting with "-" cannot pass for an option.
    const QString url = QUrl::fromLocalFile(QFile::decodeName(absolute.c_str())).toString(QUrl::FullyEncoded);
    return runOpenerProgram(program_, {url});
}

FileOpener& systemFileOpener() {
    static SystemFileOpener opener;
    return opener;
}

} // namespace brimlark::platform
