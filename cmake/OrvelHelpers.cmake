# orvel_add_gtest(NAME name SOURCES ... LIBS ... [SERVERS] [CLUSTER] [LABELS ...])
# One GoogleTest executable registered as one CTest test. SERVERS makes the
# test depend on the throw-away MariaDB/PostgreSQL fixture and hands it the
# path of the file that holds their ports.
function(orvel_add_gtest)
  cmake_parse_arguments(T "SERVERS;CLUSTER" "NAME" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(fixtures ${T_FIXTURES})
  if(T_SERVERS)
    list(APPEND fixtures servers)
  endif()
  if(T_CLUSTER)
    list(APPEND fixtures servers cluster)
  endif()
  if(fixtures)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
  # A cluster test reads the cluster's env file, which repeats the servers' keys.
  set(env_file ${ORVEL_TEST_ENV_FILE})
  if(T_CLUSTER)
    set(env_file ${PROJECT_BINARY_DIR}/test-cluster/env)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "ORVEL_TEST_ENV=${env_file};ORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEL_BINARY_DIR=${PROJECT_BINARY_DIR}"
    LABELS "${T_LABELS}")
endfunction()

# orvel_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir)
# A libFuzzer target, built only in the clang fuzz configuration; CTest runs it
# for a few seconds over its seed corpus (label "fuzz").
function(orvel_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ORVEL_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_all ${F_NAME})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  add_test(NAME ${F_NAME}
    COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${F_CORPUS}'/. '${work}'/ && exec '$<TARGET_FILE:${F_NAME}>' -max_total_time=5 -rss_limit_mb=2048 '${work}'")
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz)
endfunction()
