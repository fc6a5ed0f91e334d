# Warning and hardening flags of everything we build: the whole program's build and the shell's
# stand-alone one both include this file, so the two never drift apart.
#   build_flags(WERROR <on/off> SANITIZE <on/off>)
include(CheckCXXCompilerFlag)

macro(build_flags)
  cmake_parse_arguments(BF "" "WERROR;SANITIZE" "" ${ARGN})
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  # Our code builds warning-free; third-party headers come in through imported targets, which CMake marks as
  # system headers, so their warnings never stop the build.
  if(BF_WERROR)
    add_compile_options(-Werror)
  endif()
  # GCC 12 at -O3 reports a false overlap inside libstdc++'s own string copies (fixed in GCC 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
  endif()
  if(BF_SANITIZE)
    # AddressSanitizer and UndefinedBehaviorSanitizer. Fortification is left out here: its checked string
    # functions bypass the sanitizer's own. float-cast-overflow is not part of "undefined": a page-given number
    # cast to an int must not pass unseen.
    set(sanitize_flags -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    add_compile_options(${sanitize_flags})
    add_link_options(${sanitize_flags})
  else()
    # Hardening of everything we build and ship: bounds-checked libc calls where the size is known (needs
    # optimisation), stack canaries, stack probes so a large frame cannot jump the guard page, control-flow
    # protection where the processor has it, a read-only relocation table resolved at start.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>
      -fstack-protector-strong -fstack-clash-protection)
    check_cxx_compiler_flag(-fcf-protection build_flags_has_cf_protection)
    if(build_flags_has_cf_protection)
      add_compile_options(-fcf-protection)
    endif()
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
  # Position-independent code and executables.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endmacro()
