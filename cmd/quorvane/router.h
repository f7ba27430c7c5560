// The path router: patterns registered before serving, looked up per request. A pattern
// without a trailing "/" matches only that path; one with it matches every path below it; an
// exact match wins, else the longest pattern. Also the path cleaning that comes before the
// lookup and the 301 redirect to a cleaned path.
//
// Routes are added only before serving starts; afterwards any number of connection tasks
// read the router at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/quorvane/http_request.h"

namespace quorvane {

// Collapses runs of "/", drops "." segments, resolves ".." without climbing above the root,
// adds a leading "/" and keeps a trailing one.
std::string cleanPath(std::string_view path);

// Percent-encodes a path for a "Location" header: only unreserved characters and
// "$&+,/:;=@" stay as they are.
std::string escapePath(std::string_view path);

// Escapes &, <, >, " and ' for HTML.
std::string htmlEscape(std::string_view text);

// The redirect reply: status 301 to `location`, with the small HTML body for GET.
void writeRedirect(ResponseWriter& w, std::string_view method, std::string_view location);

// The reply of a path that no pattern matches.
void writeNotFound(ResponseWriter& w);

class Router {
 public:
  void handle(std::string pattern, Handler handler);

  // What to do with one request.
  struct Decision {
    enum Kind { kHandler, kRedirect, kNotFound, kStar } kind = kNotFound;
    const Handler* handler = nullptr;
    std::string location;  // for kRedirect
  };
  Decision route(const RequestHead& head) const;

 private:
  const Handler* match(std::string_view path) const;
  std::vector<std::pair<std::string, Handler>> routes_;
};

// The process's router: made empty at start-up, filled by main before it listens.
void makeDefaultRouter();
Router& defaultRouter();

}  // namespace quorvane
