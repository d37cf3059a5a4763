# Front-end signal processing: spectral primitives, mel scale and cepstra, noise subtraction,
# percentile energy estimators.
# A stage of its own, on the log math and the terminal library's system core (parameters, memory,
# the debug log).
recog_add_stage(recog_dsp
    FEMATH.cpp
    FEMEL.cpp
    FECEP.cpp
    FENOISE.cpp
    PCTFILT.cpp)
target_link_libraries(recog_dsp PUBLIC recog_logmath vextrel_terminal_core)
