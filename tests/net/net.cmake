# The link and the lobby on real loopback sockets, with raw peers from tests/support.
ostrel_test(net_link_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp LIBS ostrel_net)
target_compile_definitions(net_link_tests PRIVATE OSTREL_TEST_VERSION="${PROJECT_VERSION}")
ostrel_test(net_lobby_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/lobby_test.cpp LIBS ostrel_net)
ostrel_test(net_comm_link_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/comm_link_test.cpp LIBS ostrel_net ostrel_board)
ostrel_test(net_netns_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/netns_test.cpp LIBS ostrel_net)
ostrel_test(net_synthetic_link_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/synthetic_link_test.cpp LIBS ostrel_app ostrel_net ostrel_board ostrel_synthetic_set)
