ostrel_test(scene_tests SOURCES scene_walk_test.cpp scene_model_test.cpp scene_smooth_test.cpp scene_fuzz_test.cpp
            LIBS ostrel_scene)
