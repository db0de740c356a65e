# The list normalisation's benchmark programs (built with -DCHALK_BENCHMARKS=ON):
#   road_normalise        the door's normalisation as a program of its own, for
#                         the whole-process figures of bench/road_bench.py
#   road_normalise_bench  its in-process cost beside a plain block copy
if(CHALK_BENCHMARKS)
  add_executable(road_normalise ${PROJECT_SOURCE_DIR}/bench/road_normalise.cpp)
  target_link_libraries(road_normalise PRIVATE chalk_app_core)
  add_executable(road_normalise_bench ${PROJECT_SOURCE_DIR}/bench/road_normalise_bench.cpp)
  target_link_libraries(road_normalise_bench PRIVATE chalk_app_core benchmark::benchmark)
endif()
