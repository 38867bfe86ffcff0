// The decoder's model files: a model whose files are links to the installed ones loads, and one
// whose binary file is a FIFO is refused by name, however its bytes arrive. The engine seeks in
// those files; fed a stream, it read counts from the wrong place and took the process down.
#include "platform/speech/SpeechAudio.h"
#include "platform/speech/SpeechRecognition.h"
#include "support/ServedFifo.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace brimlark::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kInstalled = "/usr/share/pocketsphinx/model/en-us";

// A copy of the installed English model made of links, but for `served` in the acoustic model.
platform::SpeechModel linkedModel(const fs::path& root, const std::string& served) {
    const fs::path model = root / "en-us";
    fs::create_directories(model / "en-us");
    for (const auto& entry : fs::directory_iterator(kInstalled))
        if (entry.is_regular_file()) fs::create_symlink(entry.path(), model / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(kInstalled / "en-us"))
        if (entry.path().filename() != served) fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
    return {.tag = "en-us",
            .acousticModel = (model / "en-us").string(),
            .languageModel = (model / "en-us.lm.bin").string(),
            .dictionary = (model / "cmudict-en-us.dict").string()};
}

TEST(SpeechDecoder, LoadsAModelOfLinksAndRefusesAModelFileThatIsAFifo) {
    if (!fs::is_directory(kInstalled / "en-us")) GTEST_SKIP() << "no speech model at " << kInstalled;
    {
        const TemporaryFolder folder("linked-model");
        EXPECT_NO_THROW(platform::SpeechDecoder decoder(linkedModel(folder.path(), "")));
    }
    for (const std::string name : {"mdef", "means"}) {
        SCOPED_TRACE(name);
        const TemporaryFolder folder("fifo-model");
        const auto model = linkedModel(folder.path(), name);
        ServedFifo file(fs::path(model.acousticModel) / name, fileBytes(kInstalled / "en-us" / name));
        file.serve();
        // Several loads, as a retry and the next recordings would: each is refused, none crashes.
        for (int load = 0; load < 5; ++load) {
            try {
                platform::SpeechDecoder decoder(model);
                ADD_FAILURE() << "loaded";
            } catch (const Error& error) {
                EXPECT_EQ(error.code(), platform::speechModelUnusable);
                EXPECT_NE(error.message().find(name + " is not a plain file"), std::string::npos) << error.message();
            }
        }
    }
}

} // namespace
} // namespace brimlark::testing
