/*
 * Turns a request head into a decision: run a handler, redirect to the cleaned path, or report the
 * "*" target or a path without a match. The path is cleaned first, and the lookup runs only if
 * cleaning changed nothing or the method is CONNECT, which skips it. Separate functions write the
 * redirect and not-found replies. The process-wide router has to be created before it is fetched.
 */
#include "cmd/quorvane/router.h"

namespace quorvane {

std::string cleanPath(std::string_view p) {
  if (p.empty()) return "/";
  std::string withRoot = p.front() == '/' ? std::string(p) : std::string("/").append(p);
  // These views point into withRoot, which therefore has to stay unchanged until out is built. For
  // "/a//b/../c/" the list ends as a, c and the result is "/a/c/".
  std::vector<std::string_view> segments;
  std::string_view rest = withRoot;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    out += '/';
    out += seg;
  }
  if (out.empty()) return "/";
  if (withRoot.back() == '/') out += '/';
  return out;
}

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // Neither '?' nor '%' is kept, so a path byte cannot start a query or pass for an escape: "/a
    // b?" becomes "/a%20b%3F".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+,/:;=@").find(ch) != std::string_view::npos;
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void writeRedirect(ResponseWriter& w, std::string_view method, std::string_view location) {
  // Read before any header changes: a content type set earlier suppresses both the HTML type and
  // the body.
  bool hadType = w.header().has("Content-Type");
  w.header().set("Location", std::string(location));
  if (!hadType && (method == "GET" || method == "HEAD"))
    w.header().set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(301);
  if (!hadType && method == "GET")
    w.write("<a href=\"" + htmlEscape(location) + "\">Moved Permanently</a>.\n\n");
}

void writeNotFound(ResponseWriter& w) { writeTextError(w, "404 page not found", 404); }

void Router::handle(std::string pattern, Handler handler) {
  routes_.emplace_back(std::move(pattern), std::move(handler));
}

// The returned pointer refers into routes_, so a later handle call can invalidate it.
const Handler* Router::match(std::string_view path) const {
  for (const auto& [pattern, handler] : routes_)
    if (pattern == path) return &handler;
  const Handler* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [pattern, handler] : routes_) {
    // The empty test must come first because back() on an empty string is undefined. With "/parse"
    // and "/" registered, "/parse/x" skips "/parse" and falls to "/".
    if (pattern.empty() || pattern.back() != '/') continue;
    if (path.substr(0, pattern.size()) == pattern && pattern.size() > bestLength) {
      best = &handler;
      bestLength = pattern.size();
    }
  }
  return best;
}

Router::Decision Router::route(const RequestHead& head) const {
  Decision d;
  if (head.target == "*") {
    d.kind = Decision::kStar;
    return d;
  }
  // A path that starts with a slash and holds neither "//" nor "/." is already clean.
  const std::string_view path = head.path;
  const bool plainlyClean = !path.empty() && path.front() == '/' &&
                            path.find("//") == std::string_view::npos &&
                            path.find("/.") == std::string_view::npos;
  if (head.method != "CONNECT" && !plainlyClean) {
    std::string clean = cleanPath(head.path);
    // The quick test above is only a shortcut and can miss clean paths: "/.x" holds "/.", yet
    // cleanPath returns it unchanged and it goes on to the lookup.
    if (clean != head.path) {
      d.kind = Decision::kRedirect;
      d.location = escapePath(clean);
      if (head.hasQuery) d.location += "?" + head.rawQuery;
      return d;
    }
  }
  d.handler = match(head.path);
  d.kind = d.handler ? Decision::kHandler : Decision::kNotFound;
  return d;
}

namespace {
Router* theDefaultRouter = nullptr;
}

void makeDefaultRouter() {
  if (theDefaultRouter == nullptr) theDefaultRouter = new Router();
}

// Dereferences without a test, so makeDefaultRouter must have run first.
Router& defaultRouter() { return *theDefaultRouter; }

}  // namespace quorvane
