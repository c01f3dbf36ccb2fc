# vexo_shell_ui: the shell's screens and views on the UI toolkit: base view controller, root tab
# bar, launch animation, the app manager's interface hooks, the small UI helpers and network pictures
# in image views, and the table of screens the features open of one another (HXAScreens).
add_library(vexo_shell_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAControllerFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXALaunchAnimationView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAShellAppManagerUI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXASysTabBarController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXABaseViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXARemoteImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXAUIHelpers.cpp
)
target_include_directories(vexo_shell_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/shell/include ${CMAKE_CURRENT_LIST_DIR}/ui/include)
target_link_libraries(vexo_shell_ui PUBLIC vexo_shell_base vexo_appmanager vexo_db plat_ui plat_kits plat_net)
