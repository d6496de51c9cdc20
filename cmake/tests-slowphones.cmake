# End-to-end scenes of phones that load as real phones do: posted steps, a
# window that comes late, a start lock whose name another program has, a
# click during the phone's restart; and the bounds that end every run (the
# call's bound, the error box that closes itself). Each scene has channels of
# its own, and most of them sleep for tens of seconds, so they run beside others.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)

tamblo_e2e_test(slowphones_tests SOURCES tests/e2e/SlowPhones_test.cpp DEPENDS testphone)
target_link_libraries(slowphones_tests PRIVATE e2e_testphone)

# Phones that change their window, load after a start by hand, restart
# before their window or linger after it: every call once, one phone.
tamblo_e2e_test(phonelife_tests SOURCES tests/e2e/PhoneLife_test.cpp DEPENDS testphone)
target_link_libraries(phonelife_tests PRIVATE e2e_testphone)
