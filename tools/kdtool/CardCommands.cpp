// kdtool commands of the camera card: make-card, drives, card-list, card-watch.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "SourceLetter.h"
#include "fixtures/CardImageBuilder.h"
#include "platform/devices/BlockDevice.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/system/Clock.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"

namespace kd::tool {
namespace {

using nlohmann::json;

// Builds a card image at IMAGE from the JSON spec and prints the image's data offset and slot
// count; the spec's own stillPictures value is always replaced by whether --still-pictures was
// given.
int MakeCard(const Args& all) {
    ArgReader reader(all);
    const bool still = reader.Flag("--still-pictures");
    const Args& args = reader.Positional();
    if (args.size() != 2) return Usage();
    // The spec path goes along with the image path, so the output check runs before the spec is
    // read or anything is written.
    if (!OutputAllowed(args[0], {args[1]}, true)) return 1;
    std::ifstream in(args[1]);
    if (!in) return Fail("cannot read " + args[1]);
    test::CardSpec spec = test::CardSpec::FromJson(json::parse(in));
    spec.stillPictures = still;
    test::CardImageBuilder builder(std::move(spec));
    if (!builder.WriteImage(args[0])) return Fail(builder.Error());
    const auto& info = builder.Info();
    return PrintResult({{"data_offset", info.dataOffset}, {"slots", info.slotCount}});
}

// Lists each drive the catalogue reports, with the letter as a one-character string and the kind
// by its name.
int Drives(const Args&) {
    json out = json::array();
    for (const auto& d : platform::DriveCatalogue::Instance().List())
        out.push_back({{"letter", std::string(1, d.letter)},
                       {"physical", d.physical},
                       {"path", d.path},
                       {"size", d.size},
                       {"kind", platform::DriveKindName(d.kind)}});
    return PrintResult({{"drives", out}});
}

// Appends "key":value to an object's text, with a comma before it unless it is the first.
void AppendField(std::string* out, const char* key, long long value, bool first = false) {
    // Passing first = true leaves out the comma: AppendField(&s, "size", 42) on "{\"a\":1" makes
    // it "{\"a\":1,\"size\":42".
    if (!first) out->push_back(',');
    out->push_back('"');
    out->append(key);
    out->append("\":");
    // Twenty-four bytes hold any long long, which needs at most 20 characters with its sign, so
    // to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out->append(digits, end);
}

// Opens the card through the shared QDiskSystem and prints one line: init code, bytes read, data
// offset, lock map, each listed entry with its raw attribute, and the GPS log. The big arrays are
// written as text by hand.
int CardList(const Args& args) {
    if (args.size() != 1) return Usage();
    const char letter = SourceLetter(args[0]);
    if (!letter) return 1;
    QDiskSystem& system = *g_pQDiskSystem;
    // The read counter is process-wide, so only the difference from this baseline counts this
    // command's reads.
    const uint64_t before = platform::GlobalDeviceIo().bytesRead.load();
    json out;
    const int init = system.Init(letter, 1);
    out["init"] = init;
    // A failed Init still reports init and bytes_read, and the init code becomes the exit status.
    if (init != QDiskSystem::kOk) {
        out["bytes_read"] = platform::GlobalDeviceIo().bytesRead.load() - before;
        return PrintResult(out, init);
    }
    out["data_offset"] = system.GetDataStart();
    out["lock_map_read"] = system.LockMapRead();
    // The attribute as the card holds it (loading puts the lock flags in its place), read
    // through the card's own handle.
    std::vector<DirFileEntry> raw(card::kDirectoryEntries);
    // If the directory cannot be read, haveRaw stays false and every entry's attr is printed as
    // -1.
    const bool haveRaw = system.SetDevicePointer(system.GetDataStart(), QDiskFileIO::kBegin) &&
                         system.ReadDevice(raw.data(), card::kDirectoryBytes);
    // The device pointer goes back to offset 0 whether or not the directory read succeeded.
    system.SetDevicePointer(0, QDiskFileIO::kBegin);
    // The two arrays are most of the line: written straight as text, the text nlohmann::json
    // writes (an object per entry and record cost more than reading the card).
    const auto& listed = system.GetFileEntries();
    std::string entries = "[";
    // Reserves about 96 characters per entry so most appends do not reallocate.
    entries.reserve(96 * listed.size() + 2);
    size_t rawAt = 0;  // the listed entries keep the directory's order: each search goes on from the last
    for (const auto& e : listed) {
        // Names are 8 bytes with no terminator; trailing spaces and NULs are cut, so "CLIP    "
        // becomes CLIP.
        std::string_view name(e.name, 8);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
        int attr = -1;
        // A raw entry matches on name and first cluster. The search starts at rawAt and wraps, so
        // k = 1 from the last slot looks at slot 0. With no match, attr stays -1 and rawAt does
        // not move.
        for (size_t k = 0; haveRaw && k < raw.size(); ++k) {
            const DirFileEntry& r = raw[(rawAt + k) % raw.size()];
            if (std::memcmp(r.name, e.name, 8) == 0 && r.FirstCluster() == e.FirstCluster()) {
                attr = r.attribute;
                rawAt = (rawAt + k + 1) % raw.size();
                break;
            }
        }
        // A size above 1 means an object already follows the "[", so this one needs a comma.
        entries += entries.size() > 1 ? ",{" : "{";
        // The fields go in the order attr, cluster, index, lock, name, size. This is the sorted
        // key order that nlohmann::json uses for its objects.
        AppendField(&entries, "attr", attr, true);
        AppendField(&entries, "cluster", e.FirstCluster());
        AppendField(&entries, "index", e.index);
        AppendField(&entries, "lock", e.attribute);
        entries += ",\"name\":";
        // EscapeInvalidUtf8 makes the name usable by json, and dump() adds the quotes and escapes.
        entries += json(EscapeInvalidUtf8(std::string(name))).dump();
        AppendField(&entries, "size", static_cast<uint32_t>(e.size));
        entries += '}';
    }
    entries += ']';
    // The GPS log is read before Close and before bytes_read is taken, so its reads are counted
    // too.
    const std::vector<GPSLOG_LIST> gpsLog = system.GetGPSLogList();
    out["bytes_read"] = platform::GlobalDeviceIo().bytesRead.load() - before;
    system.Close();
    out["result"] = 0;
    // These placeholders make dump() put both keys in sorted position, where the arrays are then
    // spliced in.
    out["entries"] = nullptr;
    out["gps_log"] = nullptr;
    // The numbers and flags as JSON, the two arrays written in place of their nulls (the keys
    // sort "entries" before "gps_log").
    const std::string rest = out.dump();
    const std::string entriesKey = "\"entries\":", logKey = "\"gps_log\":";
    // Each offset points at the "n" of its "null", and the + 4 below skips that word. The copy
    // between the two offsets is exactly ,"gps_log":.
    const size_t entriesAt = rest.find(entriesKey + "null") + entriesKey.size();
    const size_t logAt = rest.find(logKey + "null") + logKey.size();
    std::string line;
    line.reserve(rest.size() + entries.size() + 64 * gpsLog.size());
    line.append(rest, 0, entriesAt);
    line += entries;
    line.append(rest, entriesAt + 4, logAt - entriesAt - 4);
    line += '[';
    for (const auto& g : gpsLog) {
        // {"date":"...","offset":N,"value":N}, put together in place and appended at once.
        static constexpr std::string_view kDate = ",{\"date\":\"", kOffset = "\",\"offset\":", kValue = ",\"value\":";
        // Room for the fixed text, the longest date text, two uint32 values of at most 10 digits
        // each (4294967295) and the closing brace.
        char record[kDate.size() + kCardDateTextMax + kOffset.size() + kValue.size() + 2 * 10 + 1];
        char* p = record;
        const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
        // Only the first record, found by its address in the vector, is written without the
        // leading comma.
        put(&g == gpsLog.data() ? kDate.substr(1) : kDate);
        p = PutCardDateText(p, g.date);
        put(kOffset);
        p = std::to_chars(p, p + 10, static_cast<uint32_t>(g.offset)).ptr;  // packed fields: copied
        put(kValue);
        p = std::to_chars(p, p + 10, static_cast<uint32_t>(g.value)).ptr;
        *p++ = '}';
        line.append(record, p);
    }
    line += ']';
    // The rest of the dump follows the gps_log null: the keys that sort after it and the closing
    // brace.
    line.append(rest, logAt + 4);
    // The line is printed directly in place of PrintResult, and the result is marked as printed.
    detail::PrintLine(line);
    detail::MarkResultPrinted();
    return 0;
}

// This flag is set by OnCardEvent and polled by CardWatch's loop. It is atomic so the loop sees a
// store made on any thread.
std::atomic<bool> g_cardGone{false};
// Only the card-gone event matters; every other code is ignored.
void OnCardEvent(int code) {
    if (code == QDiskSystem::kEventCardGone) g_cardGone.store(true);
}

// Opens the card and waits up to --seconds (default 10) for a card-gone event. The exit status is
// 0 only if the event arrived.
int CardWatch(const Args& args) {
    ArgReader reader(args);
    double seconds = 0;
    if (!ParseNumber(reader.Option("--seconds", "10"), &seconds, 0, 86400))
        return Usage("--seconds: not a number of seconds from 0 to 86400");
    if (reader.Positional().size() != 1) return Usage();
    const char letter = SourceLetter(reader.Positional()[0]);
    if (!letter) return 1;
    QDiskSystem& system = *g_pQDiskSystem;
    // Cleared before the callback is registered, so a value left by an earlier watch cannot end
    // this wait at once.
    g_cardGone.store(false);
    // Registered before Init, so an event raised while the card opens is not missed.
    system.SetEventCallback(OnCardEvent);
    const int init = system.Init(letter, 1);
    if (init != QDiskSystem::kOk) {
        Fail("card not opened: " + std::to_string(init));
        return PrintResult({{"init", init}, {"error", "card not opened"}}, init);
    }
    std::fputs("watching\n", stderr);  // the sign that the watch has begun
    // A value of 2.5 seconds gives a deadline 2500 ms ahead. With 0, the loop never runs, and only
    // an event that already came counts.
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(seconds * 1000);
    while (!g_cardGone.load() && platform::MonotonicMs() < deadline) platform::SleepMs(10);
    const bool gone = g_cardGone.load();
    // The card is closed before the callback is cleared.
    system.Close();
    system.SetEventCallback(nullptr);
    if (!gone) {
        Fail("the card is still there");
        return PrintResult({{"removed", false}, {"error", "the card is still there"}}, 1);
    }
    return PrintResult({{"removed", true}});
}

// Each command registers itself by name, usage text and handler when its object is built.
const KdCommand kMakeCard(
    "make-card",
    "make-card IMAGE SPEC.json [--still-pictures]  (--still-pictures: every frame a channel's first "
    "picture; the same card otherwise, made in a fraction of the time)",
    MakeCard);
const KdCommand kDrives("drives", "drives", Drives);
const KdCommand kCardList("card-list", "card-list SOURCE (image path or drive letter)", CardList);
const KdCommand kCardWatch("card-watch", "card-watch SOURCE --seconds N", CardWatch);

}  // namespace
}  // namespace kd::tool
