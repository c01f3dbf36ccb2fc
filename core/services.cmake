# vexo_services: the real platform services the program installs before launch (HTTP client,
# image loader, reachability, the system opener, media engine, audio session, now playing, remote
# commands, MPRIS).
# The program and the end-to-end tests install them through the same function.
add_library(vexo_services STATIC ${CMAKE_CURRENT_LIST_DIR}/services/src/VexoServices.cpp)
target_include_directories(vexo_services PUBLIC ${CMAKE_CURRENT_LIST_DIR}/services/include)
target_link_libraries(vexo_services PUBLIC plat_core PRIVATE plat_net plat_media plat_system plat_ui)
if(TARGET plat_media_mpv)
  target_link_libraries(vexo_services PRIVATE plat_media_mpv)
  target_compile_definitions(vexo_services PRIVATE VEXO_HAVE_MPV)
endif()
if(TARGET plat_audio_system)
  target_link_libraries(vexo_services PRIVATE plat_audio_system)
  target_compile_definitions(vexo_services PRIVATE VEXO_HAVE_SYSTEM_AUDIO)
endif()
if(TARGET plat_mpris)
  target_link_libraries(vexo_services PRIVATE plat_mpris)
  target_compile_definitions(vexo_services PRIVATE VEXO_HAVE_MPRIS)
endif()
