# Deciphering a script archive beside OpenSSL's Blowfish on the same bytes.
find_package(OpenSSL QUIET)
if(TARGET taskrunner_archive AND TARGET OpenSSL::Crypto)
    brontheim_add_benchmark(taskrunner_archive_bench taskrunner_archive_bench.cpp)
    target_link_libraries(taskrunner_archive_bench PRIVATE taskrunner_archive taskrunner_zip taskrunner_vadmodel
                                                           OpenSSL::Crypto)
    target_include_directories(taskrunner_archive_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
