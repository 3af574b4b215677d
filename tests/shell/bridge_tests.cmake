# The bridge's tests, and the web backend's over real loopback HTTP.
if(TARGET zelk::bridge)
  add_executable(shell_bridge_test ${CMAKE_CURRENT_SOURCE_DIR}/bridge_test.cpp)
  target_link_libraries(shell_bridge_test PRIVATE zelk::bridge GTest::gtest_main)
  gtest_discover_tests(shell_bridge_test DISCOVERY_TIMEOUT 30)
endif()

if(TARGET zelk::platform_web)
  add_executable(shell_web_backend_test ${CMAKE_CURRENT_SOURCE_DIR}/web_backend_test.cpp)
  target_link_libraries(shell_web_backend_test PRIVATE
    zelk::platform_web zelk::bridge PkgConfig::HTTPLIB GTest::gtest_main)
  gtest_discover_tests(shell_web_backend_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS loopback)
endif()
