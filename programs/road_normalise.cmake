# road_normalise: the door's list normalisation as a program of its own, for
# the whole-process benchmark in bench/road_bench.py (speed and peak memory).
if(CHALK_BENCHMARKS)
  add_executable(road_normalise ${PROJECT_SOURCE_DIR}/bench/road_normalise.cpp)
  target_link_libraries(road_normalise PRIVATE chalk_app_core)
endif()
