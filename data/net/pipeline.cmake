# vexo_pipeline: the API catalogue (HXAApiKeyManager) and the request pipeline (HXARequestTool
# with its wrappers).
add_library(vexo_pipeline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pipeline/HXAApiKeyManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline/HXARequestEnvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline/HXARequestPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline/HXARequestTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline/HXARequestWrappers.cpp
)
target_include_directories(vexo_pipeline PUBLIC ${CMAKE_CURRENT_LIST_DIR}/pipeline/include)
# The app's state (configuration, tokens, device code, usage limits, the texts of the chosen
# language) comes through HXARequestEnvironment, which the app manager implements: the
# pipeline links nothing of core.
target_link_libraries(vexo_pipeline PUBLIC plat_core vexo_models vexo_crypto vexo_network)
