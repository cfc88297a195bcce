ostrel_test(scene_record_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_record_test.cpp LIBS ostrel_scene)
