# Checks that a manual page lists exactly the options its program's --help
# lists, each spelling of each. Run as a test:
#   cmake -DPROGRAM=path/to/program -DPAGE=path/to/page.1.scd -P check-options.cmake
# It reads both texts by their own simple rules, apart from the generator
# that writes the page, so a help line the generator misreads is caught.

# Every spelling of an option (-h, --help) on the lines that match.
function(options_on_lines pattern text out)
    string(REGEX MATCHALL "${pattern}" lines "${text}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX MATCHALL "-[-a-zA-Z]+" found "${line}")
        list(APPEND names ${found})
    endforeach()
    list(SORT names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
# Help: the lines that begin two blanks in with a dash.
options_on_lines("\n  -[-a-zA-Z]+(, -[-a-zA-Z]+)*" "\n${help}" in_help)

# Page: the bold terms that begin a line of its OPTIONS section.
file(READ ${PAGE} page)
string(FIND "${page}" "\n# OPTIONS\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no OPTIONS section")
endif()
string(SUBSTRING "${page}" ${start} -1 section)
string(SUBSTRING "${section}" 1 -1 rest)
string(FIND "${rest}" "\n# " end)
string(SUBSTRING "${rest}" 0 ${end} section)
options_on_lines("\n\\*-[-a-zA-Z]+\\*(, \\*-[-a-zA-Z]+\\*)*" "${section}" in_page)
if(NOT in_help STREQUAL in_page OR in_help STREQUAL "")
    message(FATAL_ERROR "options differ:\n  --help: ${in_help}\n  manual: ${in_page}")
endif()
message(STATUS "${PAGE}: ${in_page}")
