# vexo_config: the configuration row "app" (HXAAppModel) with its defaults, and the row logic
# the app manager uses (HXAAppConfigStore: setUp, getConfig, setConfigWithKey, setFields).
add_library(vexo_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config/src/HXAAppModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config/src/HXAAppConfigStore.cpp
)
target_include_directories(vexo_config PUBLIC ${CMAKE_CURRENT_LIST_DIR}/config/include)
target_link_libraries(vexo_config PUBLIC plat_core plat_store)
