set(FX_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# add_effect_module(<target> OUTPUT_NAME <file name without .ape> LIBRARIES <effect logic> [SOURCES ...])
# Builds one plug-in module: the effect's logic plus the shared entry code, landing in build/<preset>/modules.
function(add_effect_module target)
  cmake_parse_arguments(M "" "OUTPUT_NAME" "SOURCES;LIBRARIES" ${ARGN})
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
  # The Windows deliverables ship without symbols: the clip player's built-in decoders would make up most of it.
  if(WIN32)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
  endif()
endfunction()
