#pragma once
// kdtool's command registry: each *Commands.cpp file registers its commands with a static
// KdCommand object, so adding a command touches no shared file.
#include <functional>
#include <map>
#include <string>
#include <vector>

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

}  // namespace kd::tool
