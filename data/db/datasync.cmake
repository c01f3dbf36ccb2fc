# vexo_datasync: the data sync with the server. So far the shared manager, its serial queue, the
# after-login announcement and the user-switch clearing; the list sync itself comes later.
add_library(vexo_datasync STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sync/HXADataSyncManager.cpp
)
target_include_directories(vexo_datasync PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sync)
target_link_libraries(vexo_datasync PUBLIC plat_core plat_store vexo_db)
