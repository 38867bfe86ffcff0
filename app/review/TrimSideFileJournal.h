#pragma once
// What a trim in the review window still owes the recording's side files. The cut replaces the
// movie first and the window moves captions, transcript and cursor samples onto it afterwards; a
// process ended between the two would leave them on the old, longer timeline for good. So just
// before the cut replaces the movie, the trim writes this note beside the recording (hidden,
// ".<file name>.trim.json"): the kept ranges, what the movie will be once replaced, and what each
// side file is now. The window removes it once the side files have followed; a window opened on
// a recording that still has one finishes the job: when the movie is the cut, each side file that
// is still as the note found it is moved onto the cut (one the window already moved, or someone
// changed since, is left alone); otherwise the cut never landed and nothing is moved.

#include "app/core/CaptureModel.h"
#include "app/core/KeptRangeMap.h"
#include "app/composition/TrimExport.h"
#include "platform/foundation/FileReplacement.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

struct TrimSideFileJournal {
    enum class Kind { captions, transcript, cursor };
    struct SideFile {
        Kind kind = Kind::captions;
        std::filesystem::path path;
        FileIdentity before;  // what it was when the cut was made
    };

    std::vector<KeptRange> kept;  // of the recording as it was: ascending, apart, inside it
    double recordingSeconds = 0;  // how long the recording was, as the cut read it
    FileIdentity cut;             // the movie once replaced by the cut
    std::vector<SideFile> sideFiles;

    // A note is a few hundred bytes; anything this large was not written by a trim.
    static constexpr std::size_t kReadLimit = std::size_t{1} << 20;

    static std::filesystem::path path(const std::string& recordingPath);

    // Notes the side files of `capture` that exist now (captions and transcript beside the
    // recording, its cursor samples), with the kept ranges held to the recording's length.
    // Writes nothing when there are none. Throws brimlark::Error when the note cannot be
    // written, so the cut is not made without it.
    static void write(const Capture& capture, const std::vector<KeptRange>& kept, double recordingSeconds,
                      const FileIdentity& cut);
    // The note of `capture`'s recording; none when there is none. A note no trim of this capture
    // wrote is not acted on: one past the read limit, not JSON, with ranges that are not finite,
    // ascending, apart and inside the recording, that laid end to end do not last what the movie
    // lasts when it is the note's cut (probed, to a picture per range: the movie, not the note,
    // says how long it is), or with an entry that is not the capture's own
    // side file of its kind (or names a kind twice) is moved aside ("<note>.invalid-<time>", as
    // any unreadable store is) and none is returned, so the side files stay as they are.
    static std::optional<TrimSideFileJournal> read(const Capture& capture);
    static void remove(const std::string& recordingPath) noexcept;

    // The range exporter's last step for a trim of `capture` in the review window keeping `kept`:
    // the note above.
    static BeforeKeptRangeReplace beforeReplace(const Capture& capture, std::vector<KeptRange> kept);
};

} // namespace brimlark
