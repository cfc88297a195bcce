# The ROM import in the whole program: a stop signal while sets are being made.
ostrel_test(app_import_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_import_test.cpp
            LIBS ostrel_app ostrel_forged_zips X11::X11 DEPENDS ostrel)
target_compile_definitions(app_import_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>")
