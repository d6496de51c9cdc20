# The documentation: README.md and the pages under docs/ link to files and
# headings that exist.
add_test(NAME docs.links COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/docs/links.py ${PROJECT_SOURCE_DIR})
# The rooms of the sources: their includes are the graph the contributors'
# page draws, with no circle and nothing above base/.
add_test(NAME docs.includes COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/docs/includes.py ${PROJECT_SOURCE_DIR})
# Every text of the program's trace lines is explained in docs/support.md.
add_test(NAME docs.trace-lines COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/docs/trace_lines.py ${PROJECT_SOURCE_DIR})
