/*
 * Tells whether a folder lies on a FAT-family file system and, if it does, why a given name cannot
 * be stored there. fileNameRulesOf works out the rules from the mount table, with the statfs magic
 * number as a fallback; nameRuleBroken then checks a name against them without touching the disk.
 * A folder that cannot be looked at gets the same default rules as one on any other kind of file
 * system.
 */
#include "FileSystemNames.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace brimlark {

namespace {

constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;
constexpr std::size_t kFatNameCharacters = 255;  // UTF-16 units of a long name
constexpr std::string_view kFatReservedCharacters = "?\"*<>|\\:";

// The type /proc/self/mountinfo gives the mount of `folder`'s device ("vfat", "fuse.fusefat");
// empty when no line has it.
std::string mountedType(const std::filesystem::path& folder) {
    struct stat facts {};
    if (::stat(folder.c_str(), &facts) != 0) return {};
    // Written as mountinfo's third field has it, for instance "8:17", so the two compare as plain
    // strings.
    const std::string device = std::to_string(major(facts.st_dev)) + ":" + std::to_string(minor(facts.st_dev));
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        // "<id> <parent> <major:minor> <root> <mount point> <options> [fields…] - <type> <source> …"
        std::istringstream fields(line);
        std::string id, parent, found;
        if (!(fields >> id >> parent >> found) || found != device) continue;
        // The number of optional fields before the separator varies, so the type is found after "
        // - " and not by counting fields.
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        if (rest >> type) return type;
    }
    return {};
}

// Compares whole names, so a "fuse." prefix must be cut off before the call.
bool isFatName(std::string_view type) {
    for (const std::string_view fat : {"vfat", "msdos", "exfat", "fat", "umsdos", "fusefat"})
        if (type == fat) return true;
    return false;
}

// Characters of UTF-8 `text` as FAT counts them (UTF-16 units): a sequence of four bytes is two.
std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // "é" (C3 A9) counts once, for C3; F0 9F 98 80 counts twice, both times for F0.
        if ((byte & 0xC0) != 0x80) ++units;  // the first byte of a character
        if (byte >= 0xF0) ++units;
    }
    return units;
}

std::string inQuotes(std::string_view text) { return "“" + std::string(text) + "”"; }

} // namespace

FileNameRules fileNameRulesOf(const std::filesystem::path& folder) {
    struct statfs facts {};
    if (::statfs(folder.c_str(), &facts) != 0) return {};
    std::string type = mountedType(folder);
    // Only when the mount table gave no type. exFAT is called "vfat" here too, as both get the
    // same rules.
    if (type.empty() && (facts.f_type == kMsdosMagic || facts.f_type == kExfatMagic)) type = "vfat";
    // A FUSE file system is "fuse.<driver>" or "fuseblk.<driver>".
    const auto point = type.find('.');
    // "fuse.fusefat" gives "fusefat"; "vfat" has no point and stays whole.
    const std::string driver = point == std::string::npos ? type : type.substr(point + 1);
    if (!isFatName(driver)) return {};
    return {.fileSystem = type, .fat = true, .asciiOnly = driver == "fusefat"};
}

std::optional<std::string> nameRuleBroken(const FileNameRules& rules, std::string_view name) {
    if (!rules.fat) return std::nullopt;
    const std::string disk = rules.asciiOnly ? "it is on a FAT disk (a USB stick or memory card) read by fusefat, which "
                                             : "it is on a FAT disk (a USB stick or memory card), which ";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Going byte by byte cannot split a character wrongly: every byte of a multibyte UTF-8
        // character is 0x80 or above, so none matches these signs.
        if (kFatReservedCharacters.find(c) != std::string_view::npos)
            return disk + "cannot hold " + inQuotes(std::string(1, c)) + " in a name";
        if (byte < 0x20 || byte == 0x7F) return disk + "cannot hold a control character (a tab, a line break…) in a name";
    }
    if (rules.asciiOnly)
        for (std::size_t i = 0; i < name.size(); ++i)
            if (static_cast<unsigned char>(name[i]) >= 0x80) {
                // Takes in the continuation bytes, so that the message quotes a whole character:
                // in "aé", i is 1 and end becomes 3.
                std::size_t end = i + 1;
                while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
                return disk + "takes only the letters, digits and signs of plain ASCII in a name, not " +
                       inQuotes(name.substr(i, end - i));
            }
    if (!name.empty() && name.back() == '.') return disk + "cannot hold a name that ends with a point";
    if (!name.empty() && name.back() == ' ') return disk + "cannot hold a name that ends with a space";
    // Units, not bytes: 200 letters "é" are 400 bytes but 200 units, and pass.
    if (utf16Units(name) > kFatNameCharacters)
        return disk + "holds at most " + std::to_string(kFatNameCharacters) + " characters in a name";
    return std::nullopt;
}

} // namespace brimlark
