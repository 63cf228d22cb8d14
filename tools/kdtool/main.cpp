// kdtool: the test driver over the storage and engine layers (tests, benchmarks, checks). Its
// output contract is in KdCommand.h.
#include <cstdio>
#include <exception>
#include <string>

#include "KdCommand.h"

namespace {

using namespace kd::tool;

// Written to standard error, one usage line per registered command, in the order the command map
// keeps.
void ListCommands() {
    std::fprintf(stderr, "usage: kdtool COMMAND ARGS...  (kdtool help COMMAND: its usage)\ncommands:\n");
    for (const auto& [name, info] : Commands()) std::fprintf(stderr, "  %s\n", info.usage.c_str());
}

// With no arguments it prints every command as JSON; with exactly one known command it prints that
// command's usage; an unknown name or more than one argument is a usage error.
int Help(const Args& args) {
    const auto& commands = Commands();
    if (args.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, info] : commands)
            list.push_back({{"command", name}, {"usage", "kdtool " + info.usage}});
        return PrintResult({{"commands", list}});
    }
    auto it = args.size() == 1 ? commands.find(args[0]) : commands.end();
    if (it == commands.end()) {
        std::fprintf(stderr, "kdtool: no such command: %s\nusage: kdtool help [COMMAND]\n",
                     EscapeInvalidUtf8(args.empty() ? "" : args[0]).c_str());
        return kUsageExit;
    }
    return PrintResult({{"command", it->first}, {"usage", "kdtool " + it->second.usage}});
}

}  // namespace

int main(int argc, char** argv) {
    auto& commands = Commands();
    if (argc < 2) {
        ListCommands();
        return kUsageExit;
    }
    const std::string name = argv[1];
    Args args(argv + 2, argv + argc);
    // Help is handled before the lookup, so it needs no entry in the command map.
    if (name == "help" || name == "--help") return Help(args);
    auto it = commands.find(name);
    if (it == commands.end()) {
        std::fprintf(stderr, "kdtool: no such command: %s\n", EscapeInvalidUtf8(name).c_str());
        ListCommands();
        return kUsageExit;
    }
    int status;
    // An exception thrown by a command becomes an ordinary failure carrying its message.
    try {
        status = it->second.run(args);
    } catch (const std::exception& e) {
        status = Fail(e.what());
    }
    // A usage exit prints the reason, if one was recorded, and this command's usage to standard
    // error, and prints no JSON.
    if (status == kUsageExit) {
        if (!UsageReason().empty()) std::fprintf(stderr, "kdtool: %s\n", EscapeInvalidUtf8(UsageReason()).c_str());
        std::fprintf(stderr, "usage: kdtool %s\n", it->second.usage.c_str());
        return kUsageExit;
    }
    // A command that printed no result still gets a JSON object: empty on success, or with "error"
    // set to the first failure, or "failed" when none was recorded.
    if (!ResultPrinted()) {
        nlohmann::json out = nlohmann::json::object();
        if (status != 0) out["error"] = FirstFailure().empty() ? std::string("failed") : FirstFailure();
        PrintResult(out, status);
    }
    // Any other nonzero status becomes exit code 1, so kUsageExit is returned only by the paths
    // above.
    return status == 0 ? 0 : 1;
}
