# ravlo_warnings(target): the project's own targets build warning-free.
function(ravlo_warnings target)
  if(RAVLO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()
