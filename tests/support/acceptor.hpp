#pragma once

#include <functional>
#include <thread>

#include "core/src/file.hpp"

namespace vesk::test {

/// Serves each connection of a listener on a thread of its own, until this ends.
class Acceptor {
public:
    Acceptor(FileDescriptor listener, std::function<void(FileDescriptor)> serve);
    ~Acceptor();

private:
    FileDescriptor listener_;
    std::jthread thread_;
};

}  // namespace vesk::test
