# Turns the Material Icons package's SCSS code point map into a sorted C++ table:
#   {"name", 0xe951},
file(STRINGS ${INPUT} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
set(entries)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "{\"\\1\", 0x\\2}," entry "${line}")
    list(APPEND entries "${entry}")
endforeach()
list(SORT entries)
list(REMOVE_DUPLICATES entries)
list(JOIN entries "\n" body)
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}\n${body}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
