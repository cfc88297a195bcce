# Made-up Scud and Daytona program ROM images for the course graft (also for the synthetic set).
add_library(ostrel_scud_courses STATIC ${CMAKE_CURRENT_LIST_DIR}/scud_courses.cpp)
target_include_directories(ostrel_scud_courses PUBLIC ${CMAKE_CURRENT_LIST_DIR})
