#pragma once

#include "core/src/logger/queue.hpp"

namespace vesk {

/// The body of the writer thread, which owns every log file. Buffered lines reach their files
/// within one flush interval. Returns once the queue is closed and all it held is written.
void logger_writer_loop(WriterQueue& queue, const LoggerConfig& config);

}  // namespace vesk
