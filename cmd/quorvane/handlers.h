// The service's two request handlers: `parse` for "/parse" and `index` for every other
// path. Each writes exactly one reply and keeps nothing between requests; both run on many
// connection tasks at once and share only read-only data (the library's start-up tables, the
// constant page).
#pragma once

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "cmd/quorvane/http_reply.h"
#include "cmd/quorvane/http_request.h"

namespace quorvane {

// The fixed HTML page of `index`.
extern const std::string_view indexPage;

// Parses the form value "phone" with "country" as the default region and answers with the
// JSON record of the result. Requires the library's start-up to have run.
boost::asio::awaitable<void> parse(ResponseWriter& w, Request& r);

// Answers with status 200 and indexPage; reads nothing of the request.
boost::asio::awaitable<void> index(ResponseWriter& w, Request& r);

}  // namespace quorvane
