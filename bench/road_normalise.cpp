// road_normalise FILE: the door's start-up rewrite of its list file (CR LF
// line ends, lines cut at 255 characters), run alone on FILE so that its
// speed and memory can be measured as a whole process (bench/road_bench.py).
#include <cstdio>

#include "list_normalise.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: road_normalise FILE\n");
    return 2;
  }
  if (auto error = NormaliseListFileAt(argv[1])) {
    std::fprintf(stderr, "road_normalise: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
