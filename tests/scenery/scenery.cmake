ostrel_test(scenery_file_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/dome_file_test.cpp LIBS ostrel_scenery)
ostrel_test(scenery_pack_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/dome_analysis_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dome_queries_test.cpp LIBS ostrel_scenery)
ostrel_test(scenery_tool_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenery_pack_tool_test.cpp LIBS ostrel_scenery
            DEPENDS scenery_pack)
target_compile_definitions(scenery_tool_tests PRIVATE SCENERY_PACK_TOOL="$<TARGET_FILE:scenery_pack>")
ostrel_test(scenery_source_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_test.cpp LIBS ostrel_scenery)
ostrel_test(scenery_course_set_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/course_set_test.cpp
            LIBS ostrel_scenery ostrel_synthetic_set)
