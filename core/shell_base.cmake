# vexo_shell_base: the shell's parts that need no UI toolkit: the language and theme managers,
# the hex-colour readers, the shared palette and metrics, the readable log form, the analytics wrapper and the consent flag.
add_library(vexo_shell_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXALocalizationManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAThemeManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAPrivacyConsent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/src/HXAUMManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/MyColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/HXAPalette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/src/ReadableLog.cpp
)
target_include_directories(vexo_shell_base PUBLIC ${CMAKE_CURRENT_LIST_DIR}/shell/include ${CMAKE_CURRENT_LIST_DIR}/ui/include)
target_link_libraries(vexo_shell_base PUBLIC plat_core plat_system plat_ui)
