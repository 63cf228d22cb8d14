// kdtool card-clip: one recording slot of a camera card read through the card codec.
#include <string>

#include "KdCommand.h"
#include "RecordingInfo.h"
#include "storage/card/KDCardAVICodec.h"

namespace kd::tool {
namespace {

int CardClip(const Args& args) {
    if (args.size() != 2) return Usage();
    const std::string& name = args[1];
    CardSource card;
    if (!card.Open(args[0], name)) return 1;
    KDCardAVICodec codec;
    if (!OpenRecording(codec, name)) return 1;
    const int status = PrintResult(RecordingInfoJson(codec, codec));
    codec.AVIDec::Close();
    return status;
}

const KdCommand kCardClip(
    "card-clip",
    "card-clip SOURCE NAME  (avi-info of a card slot; SLAVnnnn: a split slot's second part; NAME@N: the "
    "entry at directory position N of a name several entries carry)",
    CardClip);

}  // namespace
}  // namespace kd::tool
