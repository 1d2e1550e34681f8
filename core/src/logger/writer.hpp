#pragma once

#include "core/src/logger/queue.hpp"

namespace vesk {

/// The body of the writer thread, which owns every log file. Buffered lines reach their files
/// within one flush interval. Returns once asked to shut down, with all that was queued written.
void logger_writer_loop(WriterQueue& queue, const LoggerConfig& config);

}  // namespace vesk
