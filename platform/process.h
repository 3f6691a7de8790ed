// What a program changes of its process as a whole. Nothing in the
// libraries does any of this by itself: the program frame (frame/frame.h)
// makes these calls, at start for every program, or where a program asks
// for one through it. Each is the system's (process_posix.cpp,
// process_windows.cpp, cleanup_*.cpp, allocator_*.cpp).
#pragma once

namespace tint {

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
// left as they are. Windows has nothing to hold: there no name reopens a
// descriptor (CON and CONOUT$ open the console itself).
//
// False only when a closed standard descriptor could not be filled; the
// program must then stop before opening any file.
bool holdStandardStreams() noexcept;

// From now on, whatever ends the process from outside removes the
// temporaries of the OutputFiles still open (output.h) first, and then ends
// it as it would have ended: on POSIX every signal whose default action
// ends the process (a shell still sees 128 + its number; a signal ignored
// or handled already is left as it is), on Windows Ctrl-C, Ctrl-Break and
// the closing of the console window. On POSIX a broken pipe or the
// file-size limit met by a write of the process itself then makes that
// write fail (reported as a failed write), rather than ending the process.
// Once per process; later calls do nothing.
void removeTemporariesOnEnd() noexcept;

// A broken pipe is ignored: a write to a pipe whose reader has gone fails,
// whoever raises the signal (POSIX; Windows has no such signal). For a
// program whose output is standard output itself.
void ignoreBrokenPipe() noexcept;

// Freed memory stays with the process, and every block comes from its heap
// rather than a mapping of its own, so that a computation that takes and
// frees the same large temporaries again and again (Eigen's Householder QR:
// one double a pixel, ten times over) touches fresh pages once, not each
// time. glibc only; elsewhere it does nothing. A heap top of up to 2 GiB
// (the most glibc's setting takes) is kept; a larger free block at the top
// goes back as before.
void keepFreedMemory() noexcept;

}  // namespace tint
