# Tests of the battle world, included by the program's CMakeLists.
set(_world ${CMAKE_CURRENT_LIST_DIR})
plat_add_gtest(brumly_vector_tests
  SOURCES ${_world}/tests/vector_test.cpp ${_world}/vector.cpp)

file(GLOB _world_sources ${_world}/*.cpp)
plat_add_gtest(brumly_world_tests
  SOURCES ${_world}/tests/world_test.cpp ${_world}/tests/stub/shell_stub.cpp ${_world_sources}
  LIBS plat_win32)
target_include_directories(brumly_world_tests PRIVATE ${_world} ${PROJECT_SOURCE_DIR}/platform/ddraw/include
  ${PROJECT_SOURCE_DIR}/platform/gdi/include)
