// The business archive written while its files are written: each member's
// bytes arrive in blocks, every block is deflated on a worker thread as
// soon as it is complete (primed with the 32 KB before it and ended on a
// byte boundary, so the blocks join into one deflate stream), and the zip
// is laid out from the compressed blocks at the end. The compressed blocks
// wait in an unnamed file in the first member's folder (in memory where
// none can be made). No file is read back and none stands whole in memory;
// the blocks of several members are compressed side by side.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_BaseFuncIntf.h"

namespace taxdecl::host {

struct TDeflateSettings {
    int level = 1;             // deflate level 1..9
    unsigned threads = 0;      // workers; 0: the processor count, at most 8
    size_t blockBytes = 1u << 20;  // input of one compressed block
};

// A new writer; its workers stop when the last reference goes.
ComPtr<IArchiveWriter> NewStreamedArchive(const TDeflateSettings& settings);

}  // namespace taxdecl::host
