#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct HttpResponse {
    struct Header {
        std::string_view name;
        std::string value;
    };

    unsigned status = 200;
    /// Sent in this order. The server adds those that frame the body.
    std::vector<Header> headers;
    std::string body;
};

}  // namespace vesk
