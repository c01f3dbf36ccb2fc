# vexo_datasync: the data sync with the server (subscriptions and favourites into the local
# database) and the database backups to the cloud store and to the service.
add_library(vexo_datasync STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sync/HXADataSyncManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup/HXAiCloudBackupManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup/HXAiServerBackupManager.cpp
)
target_include_directories(vexo_datasync PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sync ${CMAKE_CURRENT_LIST_DIR}/backup)
# The login state, the configuration and the texts come through HXARequestEnvironment.
target_link_libraries(vexo_datasync PUBLIC plat_core plat_store plat_system vexo_db vexo_pipeline)
