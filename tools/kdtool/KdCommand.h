#pragma once
// kdtool's command registry and its output contract. Each *Commands.cpp file registers its
// commands with a static KdCommand object, so adding a command touches no shared file.
//
// The contract: standard output carries only JSON, one value a line (JSON Lines); bytes that are
// not UTF-8 are printed escaped ("\xE5"). The last line of every command that ran is an object
// with an integer "result": 0 on success, else the failure (the operation's own code where it
// has one, 1 for a failure kdtool found itself, with "error" saying why; the same text goes to
// standard error). The exit status is 0 for result 0 and 1 otherwise. A usage error (arguments
// the command does not take, numbers out of range) prints the command's usage from this
// registry on standard error, nothing on standard output, and exits 2. `kdtool help [COMMAND]`
// prints the usage texts.
#include <climits>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/output/OutputFile.h"

namespace kd::tool {

using Args = std::vector<std::string>;
// A command gets its arguments (without the command name) and returns the exit status.
using CommandFn = std::function<int(const Args&)>;

struct CommandInfo {
    std::string usage;  // one line: "NAME ARGS...  (what it does)"
    CommandFn run;
};

std::map<std::string, CommandInfo>& Commands();

struct KdCommand {
    KdCommand(const std::string& name, const std::string& usage, CommandFn fn) {
        Commands()[name] = CommandInfo{usage, std::move(fn)};
    }
};

// Exit status of a usage error.
constexpr int kUsageExit = 2;

// A usage error of the running command: returns kUsageExit; why (when given) is printed before
// the usage text.
int Usage(const std::string& why = "");
const std::string& UsageReason();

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

// Prints "kdtool: TEXT" on standard error and returns 1; the first such text of a run is the
// "error" of its result line when the command prints none of its own.
int Fail(const std::string& text);
const std::string& FirstFailure();

// The text as a decimal number from min to max (blanks before it and a sign as strtoll takes
// them, nothing after it); false for anything else.
bool ParseInt(const std::string& text, long long* value, long long min = LLONG_MIN, long long max = LLONG_MAX);
// WxH, each side 1 to 8192 (a window's size); false for anything else.
bool ParseSize(const std::string& text, int* w, int* h);
// The text as a finite decimal number from min to max; false for anything else (nan, inf).
bool ParseNumber(const std::string& text, double* value, double min, double max);

// The text with every byte that is not part of a valid UTF-8 sequence written as "\xHH".
std::string EscapeInvalidUtf8(const std::string& text);
// Whether every byte of the text is part of a valid UTF-8 sequence.
bool IsValidUtf8(const std::string& text);

// One JSON value as one line on standard output, flushed; texts that are not UTF-8 escaped.
// Returns 0 when ok, else 1 (for the commands' early lines; the result line is PrintResult's).
template <class Json = nlohmann::json>
int PrintJson(const Json& out, bool ok = true);

// The command's result line: out with "result" := result. Returns the exit status (0 for
// result 0, else 1).
int PrintResult(nlohmann::json out, int result = 0);
template <class Json>
int PrintResult(Json out, int result = 0);
bool ResultPrinted();

// The rules of a command's output (platform/output/OutputFile.h): its inputs are never written over,
// by any name; an existing file is replaced only when the command was told so (--overwrite).
platform::OutputRules OutputRulesOf(std::initializer_list<std::string> inputs, bool overwrite = false);
// Refuses (false, after the reason on standard error) an output the rules do not allow
// (platform::OutputRefusal: an input, a card drive, its partition or image, a device, a folder,
// an existing file unless overwrite), before any work is done; the writers check again as they
// make the file, under a temporary name put in place only when whole.
bool OutputAllowed(const std::string& output, const platform::OutputRules& rules);
// As OutputAllowed(output, OutputRulesOf(inputs)); with cardImage (a card image being made, by
// make-card) the output is refused only when it is one of the inputs.
bool OutputAllowed(const std::string& output, std::initializer_list<std::string> inputs, bool cardImage);
// Writes bytes as an output file under the rules (made whole or not at all); false after the
// reason on standard error.
bool WriteOutputFile(const std::string& output, const platform::OutputRules& rules, const void* data, size_t size);

// Removes an output that a failed command left unfinished: only a regular file (never a device).
void RemoveUnfinishedOutput(const std::string& output);

namespace detail {
template <class Json>
Json Escaped(const Json& value) {
    if (value.is_string()) return EscapeInvalidUtf8(value.template get<std::string>());
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(Escaped(v));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[EscapeInvalidUtf8(it.key())] = Escaped(it.value());
        return out;
    }
    return value;
}
// Whether every text of value (strings and keys) is valid UTF-8, so that it needs no copy.
template <class Json>
bool AllValidUtf8(const Json& value) {
    if (value.is_string()) return IsValidUtf8(value.template get_ref<const typename Json::string_t&>());
    if (value.is_array()) {
        for (const auto& v : value)
            if (!AllValidUtf8(v)) return false;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!IsValidUtf8(it.key()) || !AllValidUtf8(it.value())) return false;
    }
    return true;
}
template <class Json>
std::string Dumped(const Json& value) {
    return AllValidUtf8(value) ? value.dump() : Escaped(value).dump();
}
void PrintLine(const std::string& line);
void MarkResultPrinted();
}  // namespace detail

template <class Json>
int PrintJson(const Json& out, bool ok) {
    detail::PrintLine(detail::Dumped(out));
    return ok ? 0 : 1;
}

template <class Json>
int PrintResult(Json out, int result) {
    out["result"] = result;
    detail::PrintLine(detail::Dumped(out));
    detail::MarkResultPrinted();
    return result == 0 ? 0 : 1;
}

}  // namespace kd::tool
