# Checks that a manual page names every option of its program's usage text.
#   cmake -DPROGRAM=<binary> -DPAGE=<page.6> -P ManPageOptions.cmake
# The usage text is the program's own: it prints it on standard error for an
# option it does not know. Every word there that begins with "-" (in the
# usage line's brackets and at the start of the option lines) must appear in
# the page as an option, written \- in roff: "\-b", "\-\-seconds".

execute_process(COMMAND "${PROGRAM}" --no-such-option-for-the-usage-text
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE usage)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "${PROGRAM} with an unknown option: status ${status}, not 1")
endif()
# (Brackets would upset CMake's lists: they become "<".)
string(REPLACE "[" "<" flat "${usage}")
string(REGEX MATCHALL "(<|\n[ ]+)--?[a-z][a-z-]*" found "${flat}")
set(options "")
foreach(match IN LISTS found)
  string(REGEX REPLACE "^[<\n ]+" "" option "${match}")
  list(APPEND options "${option}")
endforeach()
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count LESS 2)
  message(FATAL_ERROR "Found too few options (${options}) in the usage text:\n${usage}")
endif()

file(READ "${PAGE}" page)
# The page's text as a reader sees it: no font changes, plain hyphens.
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
string(REPLACE "\\-" "-" page "${page}")
set(missing "")
foreach(option IN LISTS options)
  if(NOT page MATCHES "(^|[^-a-z])${option}([^-a-z]|$)")
    list(APPEND missing "${option}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PAGE} does not name these options of ${PROGRAM}: ${missing}\nUsage text:\n${usage}")
endif()
message(STATUS "${PAGE} names every option of ${PROGRAM}: ${options}")
