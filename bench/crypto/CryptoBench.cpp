// bench_crypto sha256 FILE     hashes FILE as an upload does (4 MiB reads); prints the
//                              digest and the seconds taken
// bench_crypto gcm [SECONDS]   seals 16 KiB blocks with AES-256-GCM for SECONDS (3);
//                              prints bytes per second
#include "app/cloud/CloudUpload.h"
#include "platform/crypto/Crypto.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace brimlark;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sha256" && argc == 3) {
        const auto start = Clock::now();
        platform::Sha256 hasher;
        // Reading the file happens inside the timed span, so the seconds cover disk and hashing
        // together; a file already in the system's cache gives a shorter time.
        const std::int64_t bytes = FramedUploadSource::update(hasher, argv[2]);
        const std::string digest = platform::hexString(hasher.finish());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%s  %lld bytes  %.3f s\n", digest.c_str(), static_cast<long long>(bytes), seconds);
        return 0;
    }
    if (mode == "gcm" && argc <= 3) {
        // Text that is not a number reads as 0, and the loop below then still seals one batch.
        const double limit = argc == 3 ? std::atof(argv[2]) : 3.0;
        platform::AesKey key{};
        key.fill(7);
        // Key, nonce and block are built before the clock starts, so their setup is not measured.
        const std::string block(16 * 1024, 'b'), nonce(platform::kGcmNonceLength, 'n');
        std::size_t sealed = 0;
        const auto start = Clock::now();
        double seconds = 0;
        // Testing the limit after the batch means that seconds has been measured before the
        // division below.
        do {
            // One batch is 256 blocks of 16384 bytes, 4194304 bytes of input, so the clock is read
            // seldom enough to add little to the time.
            for (int i = 0; i < 256; ++i) sealed += platform::aesGcmSeal(key, nonce, block).ciphertext.size();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < limit);
        std::printf("%.0f bytes/s  (16384-byte blocks, %.2f s)\n", double(sealed) / seconds, seconds);
        return 0;
    }
    std::fprintf(stderr, "usage: bench_crypto sha256 FILE | bench_crypto gcm [SECONDS]\n");
    return 2;
}
