set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# A module exports the host's entry points (VIS_EXPORT) and nothing else.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
add_compile_options(-Wall -Wextra)
option(FX_WARNINGS_AS_ERRORS "Fail the build on any compiler warning (scripts/test-all.sh sets it)" OFF)
if(FX_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  # The host guarantees a 4-byte aligned stack only: let GCC realign wherever it keeps SSE values on it.
  # SSE2 is the baseline; doubles are computed in SSE registers as on x86_64, so results match bit for bit.
  add_compile_options(-msse2 -mfpmath=sse -mincoming-stack-boundary=2)
endif()

if(WIN32)
  # Modules and test programs carry the compiler's runtime inside, importing only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

set(FX_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined")
# The fuzz build (clang only): every object carries libFuzzer's coverage hooks besides the sanitizers; the fuzz
# programs alone link libFuzzer itself (tests/fuzz).
option(FX_FUZZ "Build the libFuzzer programs of tests/fuzz instead of the tests and benchmarks" OFF)
if(FX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FX_FUZZ needs clang (libFuzzer)")
  endif()
  if(NOT FX_SANITIZE)
    set(FX_SANITIZE "address,undefined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(FX_SANITIZE)
  add_compile_options(-fsanitize=${FX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${FX_SANITIZE})
endif()

# Kernels built for a wider instruction set than the baseline; the effect picks them after a CPU check.
function(fx_simd_sources isa)
  if(isa STREQUAL "avx2")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-mavx2")
  elseif(isa STREQUAL "avx512bw" OR isa STREQUAL "avx512vnni")
    set(options -mavx512f -mavx512bw)
    if(isa STREQUAL "avx512vnni")
      list(APPEND options -mavx512vnni)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12's own AVX-512 header starts some intrinsics from a deliberately undefined register, which its
      # flow analysis then reports as maybe uninitialised (GCC bug 105593).
      list(APPEND options -Wno-maybe-uninitialized)
    endif()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}")
  elseif(isa STREQUAL "avx512vbmi")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vbmi")
  else()
    message(FATAL_ERROR "fx_simd_sources: no flags for ${isa}")
  endif()
endfunction()
