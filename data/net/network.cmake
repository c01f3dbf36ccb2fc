# QVNetwork (the HTTP helper with its response cache) and the cache size and clean operations
# of HXARequestTool.
add_library(vexo_network STATIC
  ${CMAKE_CURRENT_LIST_DIR}/network/QVNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network/HXARequestToolCache.cpp
)
target_include_directories(vexo_network PUBLIC ${CMAKE_CURRENT_LIST_DIR}/network)
target_link_libraries(vexo_network PUBLIC plat_net plat_core)
