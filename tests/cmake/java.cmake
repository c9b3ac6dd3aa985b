# Java tests of the bindings, run with JUnit 4 on the JDK against the built
# shared library.
if(TARGET lynface_java)
  find_jar(LYNFACE_JUNIT_JAR NAMES junit4 junit PATHS /usr/share/java)
  find_jar(LYNFACE_HAMCREST_JAR NAMES hamcrest-core hamcrest PATHS /usr/share/java)
  file(GLOB_RECURSE LYNFACE_JAVA_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../java/*.java)
  if(LYNFACE_JUNIT_JAR AND LYNFACE_HAMCREST_JAR AND LYNFACE_JAVA_TESTS)
    include(UseJava)
    add_jar(lynface_java_tests SOURCES ${LYNFACE_JAVA_TESTS}
            INCLUDE_JARS lynface_java lynface_android_standin ${LYNFACE_JUNIT_JAR} ${LYNFACE_HAMCREST_JAR}
            OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
    get_target_property(_test_jar lynface_java_tests JAR_FILE)
    set(_env)
    if(LYNFACE_SANITIZE)
      # A sanitized library needs its runtime loaded first; the JVM handles
      # SIGSEGV itself and keeps memory until exit.
      if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                        OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      else()
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                        OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      set(_env "LD_PRELOAD=${_asan}"
               "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0")
    endif()
    # The tools folder is configured after this one: test for the option.
    set(_tool)
    if(LYNFACE_BUILD_TOOLS)
      set(_tool -Dlynface.tool=$<TARGET_FILE:lynface>)
    endif()
    foreach(cls com.kiv.android.lyn.face.trace.TraceFaceEngineTest
                com.kiv.android.lyn.face.bestphoto.BestphotoEngineTest)
      add_test(NAME java_${cls}
        COMMAND ${Java_JAVA_EXECUTABLE}
                -Dlynface.library.path=$<TARGET_FILE:lynFaceEngine>
                -Dlynface.shared.dir=${PROJECT_SOURCE_DIR}/../shared
                ${_tool}
                -cp "${_test_jar}:${LYNFACE_JAR}:${LYNFACE_ANDROID_STANDIN_JAR}:${LYNFACE_JUNIT_JAR}:${LYNFACE_HAMCREST_JAR}"
                org.junit.runner.JUnitCore ${cls})
      set_tests_properties(java_${cls} PROPERTIES ENVIRONMENT "LYNFACE_LOG=silent;${_env}" TIMEOUT 120)
    endforeach()
  endif()
endif()
