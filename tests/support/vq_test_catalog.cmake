# The test cluster writer (vq_test_catalog.h) with the B-tree check it uses
# and the statistics rows written directly (vq_test_statistics.h):
# a library of its own, which the unit tests' support and the benchmarks
# link.  Included by both; the first inclusion defines it.
if(NOT TARGET vqtestcatalog)
  add_library(vqtestcatalog STATIC ${CMAKE_CURRENT_LIST_DIR}/vq_test_btree_check.cpp
              ${CMAKE_CURRENT_LIST_DIR}/vq_test_catalog.cpp
              ${CMAKE_CURRENT_LIST_DIR}/vq_test_statistics.cpp)
  vq_use_view(vqtestcatalog SERVER)
  target_link_libraries(vqtestcatalog PUBLIC vqserver_lib)
  target_include_directories(vqtestcatalog PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
