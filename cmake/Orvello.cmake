# One static library per source folder. Every .cpp in the folder belongs to it, so adding a
# file needs no build edit; NO_QT marks a folder that must not use the toolkit at all. Logic folders pass only Qt6::Core / Qt6::Gui; linking QtWidgets or
# X11 is reserved for window and platform folders (tests/layering_check.sh guards the includes).
function(orv_module name)
  cmake_parse_arguments(M "NO_QT" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src} ${_hdr})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_LIBS})
  if(NOT M_NO_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# orv_test(<name> SOURCES a.cpp ... LIBS ... [GUI])
# Headless tests run on Qt's offscreen platform; GUI tests get their own Xvfb display
# from tests/with-display.sh so tests never share or depend on an outside display.
function(orv_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_GUI)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/with-display.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Every *_test.cpp in the calling folder becomes a headless test and every *_guitest.cpp a test
# on its own Xvfb display, each linked with LIBS. Folders with extra programs or fixtures add
# them in their own CMakeLists next to this call.
function(orv_tests_in_folder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${_tests})
    get_filename_component(n ${t} NAME_WE)
    orv_test(${_folder}_${n} SOURCES ${t} LIBS ${F_LIBS})
  endforeach()
  file(GLOB _gtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_guitest.cpp)
  foreach(t ${_gtests})
    get_filename_component(n ${t} NAME_WE)
    orv_test(${_folder}_${n} SOURCES ${t} LIBS ${F_LIBS} GUI)
  endforeach()
endfunction()
