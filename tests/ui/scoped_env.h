#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanta::testing {

// Sets or unsets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
    }

    // nullopt unsets the variable.
    void set(const char* name, const std::optional<std::string>& value) {
        std::optional<std::string> old;
        if (qEnvironmentVariableIsSet(name)) old = qgetenv(name).toStdString();
        saved_.emplace_back(name, old);
        apply(name, value);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            qputenv(name, QByteArray::fromStdString(*value));
        } else {
            qunsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace brevanta::testing
