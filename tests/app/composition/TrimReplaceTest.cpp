// The cut's replacement of the recording it read: only that file is replaced, only by one edit, and
// never by a cut of a file moved over it, moved away or changed meanwhile; what the save displaces is
// never left under a temporary name, and no sweep takes the edit's own source.

#include "app/composition/TrimExport.h"

#include "app/composition/Composition.h"
#include "app/composition/Exporter.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::fileBytes;

namespace {

// Resets the replacement's commit seam when a test ends, however it ends.
struct CommitSeam {
    explicit CommitSeam(ReplacementCommitSeam seam) { setReplacementCommitSeamForTesting(std::move(seam)); }
    ~CommitSeam() { setReplacementCommitSeamForTesting({}); }
};

// A recording replaced, moved over or changed while it is cut is never overwritten by the cut, up to its
// last instant (while the side-file note is written, or right before the cut takes the recording's
// place: the note still comes first, as a window finishing an ended trim expects); a file system that
// cannot swap two names gets the check right before the rename. One moved away (to the Trash) is not
// followed and nothing is put at its path, and the refusal speaks of no file there. A second edit of a
// recording being cut is refused; a recording marked read-only stays as it is.
TEST(TrimExport, OnlyTheRecordingItReadIsReplacedAndOnlyByOneEdit) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto movie = folder / "take.mp4";
    const auto other = folder / "other.mp4";
    brimlark::testing::makeTestMovie(other, {.seconds = 2});
    const std::string otherBytes = fileBytes(other);
    const auto moveOver = [&] {
        std::filesystem::copy_file(other, folder / "next.mp4");
        std::filesystem::rename(folder / "next.mp4", movie);
    };
    TemporaryFolder trash("brimlark-trim-trash");
    const auto moveAway = [&] { std::filesystem::rename(movie, trash / "take.mp4"); };
    enum When { atFirstProgress, whileNoted, beforeTheSwap };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        When when;
        bool saved;  // whether the cut replaced the recording all the same
        bool withoutExchange = false;
    } cases[] = {
        {"moved over", moveOver, atFirstProgress, false},
        {"moved over while the note is written", moveOver, whileNoted, false},
        {"moved over right before the swap", moveOver, beforeTheSwap, false},
        {"moved over right before the rename, without swaps", moveOver, beforeTheSwap, false, true},
        {"moved away", moveAway, atFirstProgress, false},
        {"moved away right before the swap", moveAway, beforeTheSwap, false},
        {"moved away right before the rename, without swaps", moveAway, beforeTheSwap, false, true},
        {"cut short", [&] { std::filesystem::resize_file(movie, std::filesystem::file_size(movie) / 2); },
         atFirstProgress, false},
        {"a second edit",
         [&] {
             try {
                 exportKeptRanges(movie, {{0, 1}});
                 ADD_FAILURE() << "a second edit cut the recording being cut";
             } catch (const Error& error) {
                 EXPECT_EQ(error.code(), EBUSY) << error.message();
                 EXPECT_NE(error.message().find("another edit"), std::string::npos) << error.message();
             }
         },
         atFirstProgress, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}});
        const std::string original = fileBytes(movie);
        const bool away = std::string(c.name).starts_with("moved away");
        bool happened = false, noted = false;
        const auto at = [&](When when) {
            if (happened || when != c.when) return;
            happened = true;
            c.meanwhile();
        };
        CommitSeam seam({.beforeSwap =
                             [&](const std::filesystem::path&) {
                                 EXPECT_TRUE(noted) << "the note comes first";
                                 at(beforeTheSwap);
                             },
                         .withoutExchange = c.withoutExchange});
        std::optional<Error> failure;
        try {
            exportKeptRanges(
                movie, {{0, 1}, {2.5, 4}}, [&](double) { at(atFirstProgress); }, {},
                [&](const KeptRangeCut&, const FileIdentity&) {
                    noted = true;
                    at(whileNoted);
                });
        } catch (const Error& error) {
            failure = error;
        }
        ASSERT_TRUE(happened);
        if (c.saved) {
            EXPECT_FALSE(failure) << failure->message();
            EXPECT_NEAR(platform::probeMovie(movie).durationSeconds.value_or(0), 2.5, 0.1);
        } else {
            ASSERT_TRUE(failure) << "Saved.";
            EXPECT_EQ(failure->code(), ESTALE) << failure->message();
            const std::string said = away ? "take.mp4 was moved away or deleted while it was being cut, so the cut "
                                            "was not saved."
                                          : "take.mp4 was replaced or changed while it was being cut";
            EXPECT_NE(failure->message().find(said), std::string::npos) << failure->message();
            if (away) {
                EXPECT_EQ(failure->message().find("there now"), std::string::npos) << failure->message();
            }
        }
        if (std::string(c.name).starts_with("moved over")) {
            EXPECT_TRUE(fileBytes(movie) == otherBytes) << "the file moved over the recording was overwritten";
        }
        if (away) {
            EXPECT_TRUE(fileBytes(trash / "take.mp4") == original) << "the recording moved away was changed";
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"other.mp4"}) << "something was left at its path";
            continue;
        }
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.mp4", "take.mp4"})) << "nothing of the work is left";
    }

    // Read-only, for root too: refused, as it was, nothing beside it.
    ::chmod(movie.c_str(), 0444);
    const std::string before = fileBytes(movie);
    try {
        exportKeptRanges(movie, {{0, 1}});
        ADD_FAILURE() << "a read-only recording was cut";
    } catch (const Error& error) {
        EXPECT_NE(error.message().find("read-only"), std::string::npos) << error.message();
    }
    EXPECT_TRUE(fileBytes(movie) == before) << "the read-only recording was changed";
    struct stat facts {};
    ASSERT_EQ(::stat(movie.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0444u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.mp4", "take.mp4"}));
}

// What killed cuts and exports left in the recording's folder (the cut's own temporary file and the
// export's inside it, by their exact names, unheld and a while old) goes with the next cut there;
// hidden files of a person's that look alike stay.
TEST(TrimExport, LeftoversOfKilledCutsGoWithTheNextCut) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto movie = folder / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 3});
    const std::vector<std::string> leftovers = {".brimlark-edit-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4",
                                                ".export-3B1C2F5E-77A0-4C1D-9E2B-5A6F7C8D9E0F.mp4"};
    const std::vector<std::string> theirs = {".brimlark-edit-notes.txt", ".take.mp4.brimlark-edit-backup.mp4",
                                             ".holiday.mp4.export-final2.mp4", ".notes.export-draft1",
                                             ".take.mp4.export-Xy34Zw.mp4"};
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    for (const auto& names : {leftovers, theirs})
        for (const std::string& name : names) {
            std::ofstream(folder / name) << "half a movie";
            ::utimensat(AT_FDCWD, (folder / name).c_str(), old, 0);
        }
    exportKeptRanges(movie, {{0.5, 2}});  // encoded, so the export's own temporary file is made too
    std::vector<std::string> expected = theirs;
    expected.push_back("take.mp4");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

// Two names swapped back and forth while a cut is saved leave the recording at the cut's temporary
// name, which the next sweep of the folder takes: it is moved to a name of its own instead, however long
// the recording's name (cut before a character to fit the folder), the message says that it is the
// original recording and where it went, and the next cut there takes nothing. A different file left
// there is moved the same way, and the message does not call it the recording.
TEST(TrimExport, WhatTheSaveDisplacesIsNeverLeftUnderATemporaryName) {
    TemporaryFolder made("brimlark-trim-export");
    brimlark::testing::makeTestMovie(made / "take.mp4", {.seconds = 3});
    brimlark::testing::makeTestMovie(made / "other.mp4", {.seconds = 2});
    std::string cjkTitle;  // 225 bytes
    for (int i = 0; i < 75; ++i) cjkTitle += "\u9332";
    struct Case {
        const char* name;
        std::string file;
        bool recoversTheRecording;  // else a third file swapped in after the cut's swap
    } cases[] = {
        {"a short name", "take.mp4", true},
        {"a 224-byte name", std::string(220, 'a') + ".mp4", true},
        {"a 250-byte name", std::string(246, 'a') + ".mp4", true},
        {"a title of 75 CJK characters", cjkTitle + ".mp4", true},
        {"a different file left at the temporary's name", "take.mp4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder("brimlark-trim-export");
        const auto movie = folder / c.file;
        const auto other = folder / "other.mp4";
        const auto third = folder / "third.mp4";
        std::filesystem::copy_file(made / "take.mp4", movie);
        std::filesystem::copy_file(made / "other.mp4", other);
        std::ofstream(third) << "a third file";
        const std::string original = fileBytes(movie), theirs = fileBytes(other);
        const auto swapWith = [&](const std::filesystem::path& with) {
            return [&movie, with](const std::filesystem::path&) {
                ASSERT_EQ(::renameat2(AT_FDCWD, movie.c_str(), AT_FDCWD, with.c_str(), RENAME_EXCHANGE), 0);
            };
        };
        std::string message;
        {
            CommitSeam seam({.beforeSwap = swapWith(other),
                             .afterSwap = swapWith(c.recoversTheRecording ? other : third)});
            try {
                exportKeptRanges(movie, {{0.5, 2.5}});
                ADD_FAILURE() << "Saved.";
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), ESTALE) << error.message();
                message = error.message();
            }
        }
        std::vector<std::string> names = folder.entries();
        ASSERT_EQ(names.size(), 4u);
        for (const std::string& name : names) EXPECT_FALSE(hasTemporaryFileName(name)) << name;
        std::vector<std::string> recovered;
        for (const std::string& name : names)
            if (folder / name != movie && folder / name != other && folder / name != third) recovered.push_back(name);
        ASSERT_EQ(recovered.size(), 1u) << "the file displaced has no name of its own";
        const std::string& kept = recovered.front();
        EXPECT_TRUE(isValidUtf8(kept)) << "cut through a character";
        EXPECT_TRUE(fileBytes(movie) == theirs) << "the file swapped in was not put back";
        if (c.recoversTheRecording) {
            const std::string stem = std::filesystem::path(c.file).stem().string();
            EXPECT_TRUE(kept.starts_with(stem.substr(0, 150)) && kept.find(" (recovered ") != std::string::npos &&
                        kept.ends_with(").mp4"))
                << kept;
            EXPECT_TRUE(fileBytes(folder / kept) == original) << "the recording is not what was kept";
            EXPECT_NE(message.find("Your original recording is now " + kept + " in the same folder."),
                      std::string::npos)
                << message;
        } else {
            EXPECT_EQ(fileBytes(folder / kept), "a third file");
            EXPECT_TRUE(fileBytes(other) == original) << "the recording was lost";
            EXPECT_NE(message.find("(not the recording that was cut) is now " + kept), std::string::npos) << message;
            EXPECT_EQ(message.find("original recording"), std::string::npos) << message;
        }

        const struct timespec old[2] = {{0, 0}, {0, 0}};
        for (const std::string& name : names) ::utimensat(AT_FDCWD, (folder / name).c_str(), old, 0);
        const std::string keptBytes = fileBytes(folder / kept);
        exportKeptRanges(other, {{0, 1}});
        EXPECT_EQ(folder.entries().size(), 4u);
        EXPECT_TRUE(fileBytes(folder / kept) == keptBytes) << "the next cut's sweep took the file kept";
    }
}

// A movie named like one of our temporary files is taken for a leftover by a sweep: an edit leaves it
// as it is and says why, and an export that reads it, beside it, never sweeps it away.
TEST(TrimExport, AnEditNeverSweepsItsOwnSource) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto edited = folder / ".brimlark-edit-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4";
    const auto exported = folder / ".export-3B1C2F5E-77A0-4C1D-9E2B-5A6F7C8D9E0F.mp4";
    brimlark::testing::makeTestMovie(edited, {.seconds = 3});
    std::filesystem::copy_file(edited, exported);
    const std::string bytes = fileBytes(edited);
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    for (const auto& file : {edited, exported}) ::utimensat(AT_FDCWD, file.c_str(), old, 0);

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "trim" : "clip");
        try {
            if (inPlace) exportKeptRanges(edited, {{1, 2}});
            else exportKeptRangesToNewFile(edited, {{1, 2}}, folder / "clip.mp4");
            ADD_FAILURE() << "edited";
        } catch (const Error& error) {
            EXPECT_NE(error.message().find("has the name of a temporary file"), std::string::npos) << error.message();
        }
        EXPECT_TRUE(fileBytes(edited) == bytes) << "the source was lost";
    }

    CompositionExport request;
    request.composition = keptRangeComposition(exported, {{0, 2}});
    request.target = folder / "out.mp4";
    Exporter::exportComposition(request);
    EXPECT_TRUE(fileBytes(exported) == bytes) << "the export swept its own source";
    EXPECT_EQ(folder.entries().size(), 3u);
}

} // namespace
