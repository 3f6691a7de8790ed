// The three standard streams, held open from the start.
//
// A program started with standard input, output or error closed (`>&-`)
// would hand descriptor 0, 1 or 2 to the first file it opens. A name such as
// /dev/stdout or /dev/fd/1 would then reopen that file, an input read as an
// output, and a write meant for the stream would land in it. So before any
// file is opened, every standard descriptor that is closed is opened on the
// root folder, read-only: no file can take its number, and every use of the
// stream fails as on a closed one (a write fails; /dev/stdout, reopened, is a
// folder, which is neither read nor written). Descriptors that are open are
// left as they are. Nothing to do on Windows (see streams_windows.cpp).
#pragma once

namespace tint {

// False only when a closed standard descriptor could not be filled; the
// program must then stop before opening any file.
bool holdStandardStreams() noexcept;

}  // namespace tint
