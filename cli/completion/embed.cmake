# cmake -DBASH=... -DZSH=... -DOUT=... -P embed.cmake: writes the completion
# scripts into a source file as raw string literals, so that the program
# prints the very bytes that are installed.
file(READ ${BASH} bash)
file(READ ${ZSH} zsh)
foreach(script bash zsh)
  string(FIND "${${script}}" ")ravlo_completion\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${script} completion holds the literal's delimiter")
  endif()
endforeach()
file(WRITE ${OUT}.new "// Made by cli/completion/embed.cmake from cli/completion/.
#include \"cli/completion.hpp\"

namespace ravlo::cli {

std::string_view CompletionScript(std::string_view shell) {
  if (shell == \"bash\") {
    return R\"ravlo_completion(${bash})ravlo_completion\";
  }
  if (shell == \"zsh\") {
    return R\"ravlo_completion(${zsh})ravlo_completion\";
  }
  return {};
}

}  // namespace ravlo::cli
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
