#pragma once
// kdtool's command registry: each *Commands.cpp file registers its commands with a static
// KdCommand object, so adding a command touches no shared file.
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kd::tool {

using Args = std::vector<std::string>;
// A command gets its arguments (without the command name) and returns the exit status.
using CommandFn = std::function<int(const Args&)>;

struct CommandInfo {
    std::string usage;  // one line: "NAME ARGS..."
    CommandFn run;
};

std::map<std::string, CommandInfo>& Commands();

struct KdCommand {
    KdCommand(const std::string& name, const std::string& usage, CommandFn fn) {
        Commands()[name] = CommandInfo{usage, std::move(fn)};
    }
};

// Small helpers for option parsing shared by the commands.
class ArgReader {
public:
    explicit ArgReader(const Args& args);
    // Removes "--name VALUE" and returns VALUE, or def when absent.
    std::string Option(const std::string& name, const std::string& def = "");
    // Removes "--name" followed by n values.
    bool OptionValues(const std::string& name, size_t n, std::vector<std::string>* values);
    // Removes "--name" and returns whether it was there.
    bool Flag(const std::string& name);
    // What is left once the options are taken.
    const Args& Positional() const { return m_args; }

private:
    Args m_args;
};

// Prints "kdtool: TEXT" on standard error and returns 1.
int Fail(const std::string& text);

// The text as a decimal number from min to max (blanks before it and a sign as strtoll takes
// them, nothing after it); false for anything else.
bool ParseInt(const std::string& text, long long* value, long long min = LLONG_MIN, long long max = LLONG_MAX);

// Prints a JSON value (nlohmann-json's json, the default, or ordered_json; indent as its dump
// takes it) as one line, or indented, on standard output, and flushes it: 0 when ok, else 1.
template <class Json = nlohmann::json>
int PrintJson(const Json& out, bool ok = true, int indent = -1) {
    std::printf("%s\n", out.dump(indent).c_str());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace kd::tool
