# vexo_library: the album-group lists the library tabs and the play history share: the list
# state and its table with header and chapter cells, the edit bar, the empty state, the removals,
# and the list wiring (edit mode, reload notifications, what a row opens, through HXAScreens).
add_library(vexo_library STATIC
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAAlbumGroupChapterCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAAlbumGroupHeaderCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAAlbumGroupListState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAAlbumGroupTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAEditToolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXAEmptyStateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXALibraryActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library/src/HXALibraryListSupport.cpp
)
target_include_directories(vexo_library PUBLIC ${CMAKE_CURRENT_LIST_DIR}/library/include)
target_link_libraries(vexo_library PUBLIC vexo_shell_ui vexo_shell_widgets vexo_appmanager vexo_db vexo_models
                                          vexo_pipeline plat_ui plat_kits plat_store plat_core)
