#pragma once

#include <memory>

#include "core/src/file.hpp"
#include "fanout/channel.hpp"

namespace vesk {

/// Serves events.sock: every connection gets every envelope sent from then on, and nothing is read.
/// It runs on a thread of its own, so events keep flowing while the workers wait for the database,
/// and a reader that stops reading holds up nothing but its own connection.
class EventsSocket {
public:
    EventsSocket(FileDescriptor listener, FanoutChannel& channel);
    ~EventsSocket();

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace vesk
