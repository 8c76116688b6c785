# Turns the SCSS code point map that ships with the Material Icons font
# (assets/fonts/material-icons-codepoints.scss) into a sorted C++ table:
#   {"name", 0xe951},
file(STRINGS ${INPUT} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
set(entries)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "{\"\\1\", 0x\\2}," entry "${line}")
    list(APPEND entries "${entry}")
endforeach()
if(NOT entries)
    # Say what is wrong here rather than through a zero-size array in the compiler.
    message(FATAL_ERROR "No icon code points found in ${INPUT}")
endif()
list(SORT entries)
list(REMOVE_DUPLICATES entries)
list(JOIN entries "\n" body)
# Only the file name goes into the output, so the table is the same wherever the tree is checked out.
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${input_name}\n${body}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
