# vexo_app: the application delegate (launch sequence, life-cycle hooks, mini-player placement)
# and the app manager's player hand-off.
add_library(vexo_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app/src/AppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/src/HXAAppManagerPlayback.cpp
)
target_include_directories(vexo_app PUBLIC ${CMAKE_CURRENT_LIST_DIR}/app/include)
target_link_libraries(vexo_app PUBLIC vexo_shell_ui vexo_appmanager vexo_db vexo_datasync vexo_ads vexo_playback
                                      vexo_browse vexo_account plat_kits plat_ui plat_store)
