# vexo_shell_widgets: the shared small views (base cell, inset label, text view with
# placeholder), the theme-aware alerts, the busy indicator and the lists' refresh controls.
add_library(vexo_shell_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXAWidgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXAAlert.cpp
)
target_include_directories(vexo_shell_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/ui/include)
target_link_libraries(vexo_shell_widgets PUBLIC vexo_shell_base plat_ui plat_kits)
# The base view controller shows its busy indicator through HXAProgressHUD.
target_link_libraries(vexo_shell_ui PUBLIC vexo_shell_widgets)

# vexo_shell_spare: finished components no screen creates: the custom-drawn tab bar, the
# waterfall layouts, the corner ribbon and the relayout button.
add_library(vexo_shell_spare STATIC
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXATabBarController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/SpareViews.cpp
)
target_link_libraries(vexo_shell_spare PUBLIC vexo_shell_ui)
