# A control for the copy-run scenarios: its registration leaves a marker in the
# registry and answers the result the scenario asks for. Each build makes one of
# its own bitness, for its own Update.exe.
add_library(test_control SHARED ${CMAKE_CURRENT_LIST_DIR}/TestControl.cpp ${CMAKE_CURRENT_LIST_DIR}/TestControl.def)
set_target_properties(test_control PROPERTIES PREFIX "" SUFFIX ".ocx")
target_include_directories(test_control PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_control PRIVATE advapi32)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit: the export keeps the plain name that GetProcAddress asks for, the
  # linker matches it to the stdcall symbol _DllRegisterServer@0.
  target_link_options(test_control PRIVATE -Wl,--enable-stdcall-fixup)
endif()
