#pragma once
// Directory entries of one file on a FAT volume: the long-name entries followed by the short
// entry, as the card format writes the program copy into the PC volume's root directory.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace kd::cardfmt {

// Long-name entries a name of this many bytes needs: (bytes + 12) / 13.
size_t FatLongNameEntryCount(const std::string& name);

// The 11-byte short name: base and extension (first 3 bytes after the last '.') padded with
// spaces; a base of more than 8 bytes becomes its first 6 bytes and "02". Case is kept.
std::string FatShortName(const std::string& name);

// Writes the entries of a file that starts at cluster 2 into dir (room bytes from there).
// The name's bytes are taken as single-byte characters (at most 256). Returns the bytes used,
// or 0 when the name is empty, too long or the entries do not fit.
size_t WriteFatFileEntry(const std::string& name, uint32_t size, const std::tm& when, uint8_t* dir, size_t room);

}  // namespace kd::cardfmt
