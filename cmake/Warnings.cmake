# Warnings for the project's own targets; third-party headers come in as SYSTEM.
set(TOVANI_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# The project's own builds (the Makefile, and so CI) turn this on: no warning
# may stay. A plain configure leaves it off, so that a packager's build with
# other flags or another compiler is not stopped by a warning that release
# optimisation raises falsely (GCC 12 at -O3 reports -Wrestrict and
# -Warray-bounds inside the standard library's string copies).
option(TOVANI_WERROR "Treat warnings as errors" OFF)
if(TOVANI_WERROR)
  list(APPEND TOVANI_WARNINGS -Werror)
endif()

function(tovani_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TOVANI_WARNINGS}>)
endfunction()
