#ifndef ORVEL_NANOLOG_LATE_LINES_H_
#define ORVEL_NANOLOG_LATE_LINES_H_

#include <memory>

#include "NanoLog.hpp"
#include "log_file.h"

namespace nanolog {

// Lines logged after the process's exit has closed the log. The exit destroys
// static objects in reverse order of their making, so code whose objects were
// made before the log's (most of a program's own, and all of a host's that
// loads the log later) still logs then, from destructors, atexit handlers or
// threads that run on. Its lines go into the closed log's file, written at
// once by the thread that logs them, as no writer thread runs any more.

// Keeps `file`, whose writer thread must be done with it, for the late lines.
void KeepForLateLines(std::unique_ptr<LogFile> file);

// Writes `line` into the kept file behind every line before it; dropped when
// no file is kept.
void WriteLateLine(const NanoLogLine &line);

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LATE_LINES_H_
