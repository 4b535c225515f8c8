# The sanitizer runtimes of clang-16 do not take the llvm-symbolizer they
# find on the PATH here ("invalid path to external symbolizer"), and
# suppressions that name a function or a library then never match: the
# runtimes are given the symbolizer's path through their default options.
find_program(TOVANI_LLVM_SYMBOLIZER NAMES llvm-symbolizer-16 llvm-symbolizer
             HINTS /usr/lib/llvm-16/bin /usr/lib/llvm-14/bin)
function(tovani_symbolizer_path target)
  if(TOVANI_SANITIZE AND TOVANI_LLVM_SYMBOLIZER)
    target_compile_definitions(${target} PRIVATE TOVANI_LLVM_SYMBOLIZER="${TOVANI_LLVM_SYMBOLIZER}")
  endif()
endfunction()
