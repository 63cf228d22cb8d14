// kdtool card-clip: one recording slot of a camera card read through the card codec.
#include <cstdio>
#include <cstring>
#include <string>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "storage/CardLayout.h"
#include "storage/KDCardAVICodec.h"

namespace kd::tool {
namespace {

int CardClip(const Args& args) {
    if (args.size() != 2) return Fail("usage: card-clip SOURCE NAME");
    const std::string& name = args[1];
    CardSource card;
    const std::string error = card.Open(args[0], name.compare(0, 4, card::kSlavePrefix) == 0);
    if (!error.empty()) return Fail(error);
    KDCardAVICodec codec;
    if (codec.AVIDec::Open(name, 1) != 0) return Fail(name + ": " + codec.AVIDec::LastError());
    std::printf("%s\n", RecordingInfoJson(codec, codec).dump().c_str());
    codec.AVIDec::Close();
    return 0;
}

const KdCommand kCardClip("card-clip",
                          "card-clip SOURCE NAME  (avi-info of a card slot; SLAVnnnn: a split slot's second part)",
                          CardClip);

}  // namespace
}  // namespace kd::tool
