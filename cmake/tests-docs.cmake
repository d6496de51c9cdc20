# The documentation: README.md and the pages under docs/ link to files and
# headings that exist.
add_test(NAME docs.links COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/docs/links.py ${PROJECT_SOURCE_DIR})
