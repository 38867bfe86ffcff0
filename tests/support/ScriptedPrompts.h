#pragma once
// The application's alerts, save panels and folder choosers answered from a
// script, each question kept for the test to read.

#include "app/controls/Prompts.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace brimlark::testing {

class ScriptedPrompts final : public Prompts {
public:
    std::deque<int> alertAnswers;  // none left: the alert is closed (-1)
    std::deque<QString> textAnswers;  // what is typed into an alert's text field; none left: nothing
    std::optional<std::filesystem::path> saveFile;
    std::vector<AlertRequest> alerts;
    std::vector<SavePanelRequest> panels;
    std::optional<std::filesystem::path> folder;  // none: the chooser is dismissed
    std::vector<FolderChooserRequest> folderChoosers;

    int runAlert(const AlertRequest& request) override {
        alerts.push_back(request);
        if (alertAnswers.empty()) return -1;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    AlertAnswer answerAlert(const AlertRequest& request) override {
        AlertAnswer answer{runAlert(request), {}};
        if (!textAnswers.empty()) {
            answer.text = textAnswers.front();
            textAnswers.pop_front();
        }
        return answer;
    }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest& request) override {
        panels.push_back(request);
        return saveFile;
    }
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override {
        folderChoosers.push_back(request);
        return folder;
    }
};

} // namespace brimlark::testing
