# The phonetic substitution dictionary's load beside a sorted map fill, and one prompt's
# substitution beside its synthesis by libespeak-ng.
find_library(VEXTREL_PHONDICT_BENCH_ESPEAK espeak-ng)
if(VEXTREL_PHONDICT_BENCH_ESPEAK)
    brontheim_add_benchmark(vextrel_phonetic_dictionary_bench vextrel_phonetic_dictionary_bench.cpp)
    target_link_libraries(vextrel_phonetic_dictionary_bench PRIVATE vextrel_ipm_core ${VEXTREL_PHONDICT_BENCH_ESPEAK})
endif()
