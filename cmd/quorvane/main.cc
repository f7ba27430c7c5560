#include <cstdio>

int main() {
  std::fputs("quorvane: the service is not built yet\n", stderr);
  return 1;
}
