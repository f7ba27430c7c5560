#include "cmd/quorvane/cpu_limit.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace quorvane {
namespace {

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool hasToken(std::string_view list, std::string_view token) {
  for (std::string_view t : split(list, ','))
    if (t == token) return true;
  return false;
}

std::optional<long long> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// mountinfo writes a space in a path as "\040", and so on for tab, newline and backslash.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view code = field.substr(i + 1, 3);
      if (code.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>((code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The process's cgroup in the hierarchy that holds the CPU controller, from /proc/self/cgroup
// ("ID:controllers:path" a line): a v1 hierarchy that lists "cpu", else v2's ("0::path").
struct Membership {
  bool v1 = false;
  std::string path;
};

std::optional<Membership> cpuMembership(std::string_view text) {
  std::optional<Membership> unified;
  for (std::string_view line : split(text, '\n')) {
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string path(line.substr(second + 1));
    if (hasToken(controllers, "cpu")) return Membership{true, path};
    if (id == "0" && controllers.empty()) unified = Membership{false, path};
  }
  return unified;
}

// Where that hierarchy is mounted: the cgroup its mount shows as "/" and the mount point.
struct Mount {
  std::string root;
  std::string point;
};

std::optional<Mount> cgroupMount(std::string_view mountinfo, bool v1) {
  for (std::string_view line : split(mountinfo, '\n')) {
    // "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER-OPTIONS"
    std::vector<std::string_view> fields = split(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    std::string_view type = fields[dash + 1];
    bool match = v1 ? type == "cgroup" && hasToken(fields[dash + 3], "cpu") : type == "cgroup2";
    if (match) return Mount{unescape(fields[3]), unescape(fields[4])};
  }
  return std::nullopt;
}

std::optional<double> limitOf(const std::string& dir, bool v1) {
  // v1 keeps the quota and its period in two files, v2 both in cpu.max.
  std::optional<std::string> quota, period;
  if (v1) {
    quota = readFile(dir + "/cpu.cfs_quota_us");
    period = readFile(dir + "/cpu.cfs_period_us");
  } else if (auto max = readFile(dir + "/cpu.max")) {
    std::vector<std::string_view> f = split(*max, ' ');
    if (f.size() == 2) quota = std::string(f[0]), period = std::string(f[1]);
  }
  if (!quota || !period) return std::nullopt;
  auto q = number(*quota), p = number(*period);
  // No limit is "-1" in v1 and "max" in v2.
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return static_cast<double>(*q) / static_cast<double>(*p);
}

}  // namespace

std::optional<double> cgroupCpuLimit(const std::string& root) {
  auto cgroup = readFile(root + "/proc/self/cgroup");
  if (!cgroup) return std::nullopt;
  auto member = cpuMembership(*cgroup);
  if (!member) return std::nullopt;
  auto mountinfo = readFile(root + "/proc/self/mountinfo");
  if (!mountinfo) return std::nullopt;
  auto mount = cgroupMount(*mountinfo, member->v1);
  if (!mount) return std::nullopt;

  // The process's path below the mount. A container's mount often shows its own cgroup as
  // the root; where the path lies outside what the mount shows (a cgroup namespace's "/.."),
  // only the mount point itself is there to read.
  std::string below = member->path;
  const std::string shown = mount->root == "/" ? "" : mount->root;
  if (below.compare(0, shown.size(), shown) == 0 &&
      (below.size() == shown.size() || below[shown.size()] == '/'))
    below.erase(0, shown.size());
  else
    below.clear();
  if (below.find("/..") != std::string::npos) below.clear();
  while (!below.empty() && below.back() == '/') below.pop_back();

  // A limit on any cgroup above binds too: the smallest on the way up is the one in force.
  const std::string top = root + mount->point;
  std::string dir = top + below;
  std::optional<double> limit;
  for (;;) {
    auto here = limitOf(dir, member->v1);
    if (here && (!limit || *here < *limit)) limit = here;
    if (dir.size() <= top.size()) break;
    dir.erase(dir.rfind('/'));
  }
  return limit;
}

}  // namespace quorvane
