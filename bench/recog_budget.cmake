# The engine's processor budget: the front end and the decoder per second of spoken words beside
# PocketSphinx's batch decoder over the same words in the same run (needs espeak-ng, sox and
# Debian's pocketsphinx at run time; a run without them reports the error).
if(TARGET recogtools AND TARGET vextrel_recognizer AND TARGET brontheim_testsupport)
    brontheim_add_benchmark(recog_budget_bench recog_budget_bench.cpp)
    target_link_libraries(recog_budget_bench PRIVATE recogtools vextrel_recognizer brontheim_testsupport)
endif()
