# brask_pack_pages(<output .cpp> <page folder> [FUNCTION <name>] [GLOBAL_SCRIPTS <file>...]
#                  [BUILT_BY <stamp file>])
# Generates <output .cpp>, defining `const AssetTable& brask::desktop::<name>()`
# (default embedded_asset_table) from every file of <page folder>. Regenerated
# when a file of the folder changes; a file added or removed re-runs CMake. A
# folder made during the build names instead the stamp file its build step touches.
function(brask_pack_pages output pages_dir)
  cmake_parse_arguments(ARG "" "FUNCTION;BUILT_BY" "GLOBAL_SCRIPTS" ${ARGN})
  if(NOT ARG_FUNCTION)
    set(ARG_FUNCTION embedded_asset_table)
  endif()
  if(ARG_BUILT_BY)
    set(page_files "${ARG_BUILT_BY}")
  else()
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS "${pages_dir}/*")
  endif()
  set(global_args "")
  foreach(script ${ARG_GLOBAL_SCRIPTS})
    list(APPEND global_args --global-script "${script}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND pack_pages "${pages_dir}" "${output}" --function ${ARG_FUNCTION} ${global_args}
    DEPENDS pack_pages ${page_files} ${ARG_GLOBAL_SCRIPTS}
    COMMENT "Packing the page set ${pages_dir}"
    VERBATIM)
endfunction()
