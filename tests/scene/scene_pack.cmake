ostrel_test(scene_pack_tests SOURCES scene_pack_test.cpp LIBS ostrel_scenery)
