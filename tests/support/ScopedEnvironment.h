#pragma once
// Environment variables set for one test; the old values are put back when it ends.

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>

namespace brimlark::testing {

class ScopedEnvironment {
public:
    void set(const char* name, std::optional<QByteArray> value) {
        if (!saved_.count(name))
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

} // namespace brimlark::testing
