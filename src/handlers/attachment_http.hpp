#pragma once

#include "api/http_response.hpp"
#include "handlers/handler.hpp"

namespace vesk {

/// GET /api/attachment/{id}. `identity` counts in both auth modes. A failure is a bare status code.
HttpResponse handle_attachment_download(AppState& state, Id id,
                                        std::optional<std::string_view> identity,
                                        std::optional<std::string_view> if_none_match);

}  // namespace vesk
