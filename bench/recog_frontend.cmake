# The front end (pre-processor, LPC features, cepstra, deltas and VQ) over seconds of 11025-Hz audio
# beside sphinxbase's MFCC front end on the same audio (a benchmark-only dependency).
find_package(PkgConfig QUIET)
if(TARGET recogtools AND PkgConfig_FOUND)
    pkg_check_modules(SPHINXBASE IMPORTED_TARGET sphinxbase)
    if(SPHINXBASE_FOUND)
        brontheim_add_benchmark(recog_frontend_bench recog_frontend_bench.cpp)
        target_link_libraries(recog_frontend_bench PRIVATE recogtools PkgConfig::SPHINXBASE)
    endif()
endif()
