set(FX_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# add_effect_module(<target> OUTPUT_NAME <file name without .ape> DESCRIPTION <text> LIBRARIES <effect logic>
#                   [SOURCES ...])
# Builds one plug-in module: the effect's logic plus the shared entry code, landing in build/<preset>/modules.
# On Windows the module carries a version resource (the project's version, DESCRIPTION as its description).
function(add_effect_module target)
  cmake_parse_arguments(M "" "OUTPUT_NAME;DESCRIPTION" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE ${M_LIBRARIES} host_module_entry)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".ape"
    OUTPUT_NAME ${M_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${FX_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${FX_MODULE_DIR})
  # Not in the fuzz build: clang links the sanitizer runtime into programs only, so a module leaves it undefined.
  if(NOT WIN32 AND NOT FX_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(WIN32)
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${M_OUTPUT_NAME}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/module_version.rc.in ${version_script} @ONLY)
    target_sources(${target} PRIVATE ${version_script})
    # The runtime linked in needs Windows Vista (6.0) or later: the PE header says so rather than the linker's
    # default of an older system on which the module would not run.
    target_link_options(${target} PRIVATE -Wl,--major-os-version,6,--minor-os-version,0
                                          -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
    # The Windows deliverables ship without symbols: the clip player's built-in decoders would make up most of it.
    target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
  endif()
endfunction()
