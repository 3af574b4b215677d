# Whole-program benchmarks of the scanner: a log corpus writer and a scan timer. scan_bench.sh
# drives them.
if(TARGET zelk_core AND TARGET zelk_facilities)
  add_executable(corpus_gen ${CMAKE_CURRENT_SOURCE_DIR}/corpus_gen.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus.cpp)
  add_executable(scan_timer ${CMAKE_CURRENT_SOURCE_DIR}/scan_timer.cpp)
  target_link_libraries(scan_timer PRIVATE zelk::core zelk::facilities Threads::Threads)
endif()
