# zarnix_interface_functions(HEADER OUT): the functions HEADER declares with
# ZARNIX_API, by name: the name before the parenthesis of each declaration,
# comments and preprocessor lines left out. The library's version script is
# made from it, and the export check compares the library with it.
function(zarnix_interface_functions header out)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n[ \t]*#[^\n]*" "\n" text "\n${text}")
  string(REGEX MATCHALL "ZARNIX_API[^(;]*\\(" declarations "${text}")
  set(names "")
  foreach(d IN LISTS declarations)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\($" name "${d}")
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
