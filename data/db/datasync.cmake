# vexo_datasync: the data sync with the server. So far the shared manager exists and its launch
# entry decides not to run; the sync itself comes later.
add_library(vexo_datasync STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sync/HXADataSyncManager.cpp
)
target_include_directories(vexo_datasync PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sync)
target_link_libraries(vexo_datasync PUBLIC plat_core)
