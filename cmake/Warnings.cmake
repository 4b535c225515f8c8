# Warnings for the project's own targets; third-party headers come in as SYSTEM.
set(TOVANI_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
option(TOVANI_WERROR "Treat warnings as errors" ON)
if(TOVANI_WERROR)
  list(APPEND TOVANI_WARNINGS -Werror)
endif()

function(tovani_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TOVANI_WARNINGS}>)
endfunction()
