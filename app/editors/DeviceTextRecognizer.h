#pragma once
// The canvas's text recognition on this computer: the engine and languages the recorder
// helper's text recognition uses (the system locale's language, then English), lines
// joined by the canvas.

#include "app/editors/TextRecognizer.h"

#include <string>

namespace brimlark {

class DeviceTextRecognizer final : public TextRecognizer {
public:
    // `localeIdentifier` such as "de_DE"; empty for English only.
    explicit DeviceTextRecognizer(std::string localeIdentifier);
    std::vector<QString> recognizeLines(const QImage& image) override;

private:
    std::vector<std::string> languages_;
};

} // namespace brimlark
