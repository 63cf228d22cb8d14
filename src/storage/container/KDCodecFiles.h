#pragma once
// The two file objects of a codec (one for its reader, one for its writer). KDCodecBase derives
// from this first, so that the files are made before and destroyed after its reader and writer
// parts.
namespace kd {

template <class File>
struct KDCodecFiles {
    File m_readerFile;
    File m_writerFile;
};

}  // namespace kd
