// kdtool: the test driver over the storage and engine layers (tests, benchmarks, checks).
#include <cstdio>
#include <exception>

#include "KdCommand.h"

int main(int argc, char** argv) {
    using namespace kd::tool;
    auto& commands = Commands();
    if (argc < 2 || commands.find(argv[1]) == commands.end()) {
        std::fprintf(stderr, "usage: kdtool COMMAND ARGS...\ncommands:\n");
        for (const auto& [name, info] : commands) std::fprintf(stderr, "  %s\n", info.usage.c_str());
        return 2;
    }
    Args args(argv + 2, argv + argc);
    try {
        return commands[argv[1]].run(args);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
