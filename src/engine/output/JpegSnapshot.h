#pragma once
// The snapshot file writers: the camera's frame behind a fixed JPEG header (the camera's
// frames carry no Huffman tables of their own), the frame unchanged, and the frame with an
// EXIF block carrying its GPS position and speed. Each file is made as an output
// (platform/output/OutputFile.h): refused over what the rules protect, written under a temporary name
// and put in place only when whole, so a failed snapshot leaves the name as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/FrameDesc.h"
#include "platform/output/OutputFile.h"

namespace kd {

// Frames shorter than this cannot hold a start of image and the camera's JFIF segment.
constexpr uint32_t kMinJpegFrame = 20;

// The DHT segment with the four standard Huffman tables (420 bytes).
const std::vector<uint8_t>& StandardHuffmanSegment();

// The fixed header of SaveJPEG: start of image, APP0 "JFIF" 1.1 and the DHT segment (440 bytes).
std::vector<uint8_t> FixedJpegHeader();

// Writes the fixed header and the frame's bytes after its first 20. False (and a message on
// standard error) when the frame is too short or not a JPEG frame, or the file fails.
bool WriteJpegBehindHeader(const uint8_t* data, uint32_t size, const std::string& path, const char* who = "SaveJPEG",
                           const platform::OutputRules& rules = {});
// Writes the frame's bytes unchanged.
bool WriteJpegUnchanged(const uint8_t* data, uint32_t size, const std::string& path, const char* who = "SaveJPEG2",
                        const platform::OutputRules& rules = {});

// Whether a descriptor carries a position worth writing: a finite latitude and longitude in
// range, given for this frame (tag 1) or kept from an earlier frame (tag 0, not both zero).
bool HasRealPosition(const FrameDesc& frame);

// The whole EXIF snapshot file for a frame: head, TIFF header, IFDs with the GPS position and
// speed, the DHT segment and the frame's data behind its own head. Empty when the frame is too
// short or not a JPEG frame. Built per call.
std::vector<uint8_t> BuildJpegWithGps(const FrameDesc& frame);

// Writes BuildJpegWithGps: 0 written, -1 creating or writing failed (or no usable frame or
// position, or the name was refused), 1 written but closing failed (nothing is left then).
int SaveJPEGWithGPS(const FrameDesc& frame, const std::string& path, const platform::OutputRules& rules = {});

}  // namespace kd
