# vexo_appmanager: the app manager's state (account, guest, device code, consent), the
# configuration accessors, the bootstrap configuration and the version and usage-limit checks.
add_library(vexo_appmanager STATIC
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAppManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAppManagerBootstrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAppManagerServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAppManagerHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAccountState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appmanager/HXAAppManagerChecks.cpp
)
target_include_directories(vexo_appmanager PUBLIC ${CMAKE_CURRENT_LIST_DIR}/appmanager/include
                                           PRIVATE ${CMAKE_CURRENT_LIST_DIR}/appmanager)
# The app manager calls the request pipeline (cache warm-up, per-user cache clearing); the
# pipeline reaches the app manager only through HXARequestEnvironment, which it implements.
target_link_libraries(vexo_appmanager PUBLIC plat_core plat_system vexo_models vexo_config vexo_crypto vexo_network
                                              vexo_shell_base vexo_pipeline)
