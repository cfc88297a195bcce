ostrel_test(scenery_file_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/dome_file_test.cpp LIBS ostrel_scenery)
ostrel_test(scenery_pack_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/dome_analysis_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dome_queries_test.cpp LIBS ostrel_scenery)
