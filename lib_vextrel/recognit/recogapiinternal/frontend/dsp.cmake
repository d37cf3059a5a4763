# Front-end signal processing: spectral primitives, mel scale and cepstra, noise subtraction,
# percentile energy estimators.
recog_add_family(vextrel_recog_fe_dsp
    FEMATH.cpp
    FEMEL.cpp
    FECEP.cpp
    FENOISE.cpp
    PCTFILT.cpp)
