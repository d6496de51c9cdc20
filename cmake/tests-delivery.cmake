# End-to-end scenes of delivery: records to a running phone, routing by phone
# number identifier, the phone start with its repeated sends, the shell open.
include(${CMAKE_CURRENT_LIST_DIR}/testphone.cmake)

tamblo_e2e_test(delivery_tests SOURCES tests/e2e/Delivery_test.cpp DEPENDS testphone)
target_link_libraries(delivery_tests PRIVATE e2e_testphone)

tamblo_e2e_test(delivery_base_tests LOCK base-title SOURCES tests/e2e/DeliveryBase_test.cpp DEPENDS testphone)
target_link_libraries(delivery_base_tests PRIVATE e2e_testphone)

# Registers the link schemes, in a prefix of its own.
tamblo_e2e_test(shell_tests PREFIX shell SOURCES tests/e2e/Shell_test.cpp)
target_link_libraries(shell_tests PRIVATE e2e_registry)
string(REPLACE "/" "\\\\" SCRIPTS_DIR_WIN "Z:${PROJECT_SOURCE_DIR}/scripts")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/e2e/scripts_path.h CONTENT "#define TAMBLO_SCRIPTS_DIR \"${SCRIPTS_DIR_WIN}\"\n")

# The administrator's policy for the phone and its quick start: the policy
# keys are the machine's, so in a prefix of their own.
tamblo_e2e_test(policy_tests PREFIX policy SOURCES tests/e2e/Policy_test.cpp DEPENDS testphone)
target_link_libraries(policy_tests PRIVATE e2e_testphone advapi32)
