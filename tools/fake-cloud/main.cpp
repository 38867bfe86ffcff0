// fake-cloud [--port N] [--connected slack,github]
//     serves the cloud service's routes on 127.0.0.1 (port 8765 by default; 0 picks
//     a free one) until interrupted; --connected names the integrations every
//     account has already connected.
//
// Point the application or brimlark-cloudctl at it with
//     BRIMLARK_CLOUDFLARE_ENDPOINT=http://127.0.0.1:8765
// Sign-in and integration pages it hands out complete when opened in a browser.
#include "tools/fake-cloud/FakeCloudService.h"
#include "tools/tool-support/ToolMain.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

static const char* const kUsage = "usage: fake-cloud [--port N] [--connected slack,github]\n";

static int runTool(int argc, char** argv) {
    int port = 8765;
    std::vector<std::string> connected;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            const char* text = argv[++i];
            const auto [end, error] = std::from_chars(text, text + std::strlen(text), port);
            if (error != std::errc() || *end != '\0' || port < 0 || port > 65535) {
                std::cerr << "fake-cloud: \"" << text << "\" is not a port number\n";
                return 2;
            }
        } else if (argument == "--connected" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string provider; std::getline(list, provider, ',');)
                if (!provider.empty()) connected.push_back(provider);
        } else {
            return brimlark::tools::refuseWithUsage(kUsage);
        }
    }

    // The service's threads inherit this mask, so only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    brimlark::fakecloud::FakeCloudService service;
    std::mutex output;
    service.setLog([&output](const std::string& line) {
        std::lock_guard lock(output);
        std::cout << line << std::endl;
    });
    for (const auto& provider : connected) service.connectIntegration(provider);
    try {
        port = service.start(port);
    } catch (const std::exception& e) {
        std::cerr << "fake-cloud: " << e.what() << "\n";
        return 1;
    }
    {
        std::lock_guard lock(output);
        std::cout << "fake-cloud: serving " << service.baseURL() << " (Ctrl-C stops)" << std::endl;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    std::cout << "fake-cloud: stopped" << std::endl;
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("fake-cloud", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
