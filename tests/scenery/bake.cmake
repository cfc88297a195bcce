ostrel_test(scenery_bake_tests SOURCES bake_test.cpp LIBS ostrel_scenery)
