# vexo_app: the application delegate (launch sequence, life-cycle hooks, mini-player placement)
# the app manager's player hand-off and its dialogs.
add_library(vexo_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app/src/AppDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/src/HXAAppManagerPlayback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/src/HXAAppShellUI.cpp
)
target_include_directories(vexo_app PUBLIC ${CMAKE_CURRENT_LIST_DIR}/app/include)
target_link_libraries(vexo_app PUBLIC vexo_shell_ui vexo_shell_widgets vexo_appmanager vexo_db vexo_datasync vexo_ads vexo_playback
                                      vexo_browse vexo_account plat_kits plat_ui plat_store)
