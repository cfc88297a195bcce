# The combined mode run whole on the combined synthetic set under the test's own X server.
find_package(X11 REQUIRED)
ostrel_test(app_program_combined_tests SOURCES program_combined_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set scenery_pack)
target_compile_definitions(app_program_combined_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>"
                           SCENERY_PACK_TOOL="$<TARGET_FILE:scenery_pack>")
