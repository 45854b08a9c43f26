# The embedded asset table: every file of frontend/, Brotli-compressed into a constant table
# when the program is built, and regenerated when one of them changes.
#
# Defines the static library halvane_embedded_assets with
#   halvane::app_context::AssetTable halvane::app_context::make_embedded_asset_table();
# (declared in src/app_context/embedded_assets.h). Safe to include more than once.

if(TARGET halvane_embedded_assets)
  return()
endif()

get_filename_component(_halvane_assets_root "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

add_executable(halvane_asset_table_gen "${_halvane_assets_root}/tools/asset_table_gen.cpp")
target_link_libraries(halvane_asset_table_gen PRIVATE PkgConfig::BROTLIENC)

file(GLOB_RECURSE _halvane_frontend_files CONFIGURE_DEPENDS "${_halvane_assets_root}/frontend/*")
set(_halvane_assets_source "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
add_custom_command(
  OUTPUT "${_halvane_assets_source}"
  COMMAND halvane_asset_table_gen "${_halvane_assets_root}/frontend" "${_halvane_assets_source}"
  DEPENDS halvane_asset_table_gen ${_halvane_frontend_files}
  COMMENT "Embedding frontend/"
  VERBATIM)

add_library(halvane_embedded_assets STATIC "${_halvane_assets_source}")
target_link_libraries(halvane_embedded_assets PUBLIC halvane_app_context)
