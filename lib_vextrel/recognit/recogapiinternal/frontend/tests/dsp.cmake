# Tests of the front end's signal processing.
find_program(RECOG_DSP_SOX sox)
# The stage's own tests link the stage and what it stands on, none of the module but the platform
# part the terminal system core calls.
brontheim_add_test(recog_dsp_femath_test
    SOURCES femath_test.cpp
    LIBS recog_dsp brontheim_testsupport)
target_compile_definitions(recog_dsp_femath_test PRIVATE RECOG_DSP_SOX="${RECOG_DSP_SOX}"
    RECOG_DSP_REFERENCE="${CMAKE_CURRENT_SOURCE_DIR}/dsp_reference.py")
brontheim_add_test(recog_dsp_mel_cepstra_test
    SOURCES mel_cepstra_test.cpp
    LIBS recog_dsp recog_test_fakes brontheim_testsupport)
brontheim_add_test(recog_dsp_noise_test
    SOURCES noise_test.cpp
    LIBS recog_dsp brontheim_testsupport)
brontheim_add_test(recog_dsp_pctfilt_test
    SOURCES pctfilt_test.cpp
    LIBS recog_dsp brontheim_testsupport)
brontheim_add_test(recog_dsp_parameters_test
    SOURCES dsp_parameters_test.cpp
    LIBS recog_testsupport)
# The offline chain's integer outputs over a fixed signal, stage by stage.
brontheim_add_test(recog_dsp_chain_test
    SOURCES frontend_chain_test.cpp
    LIBS recogtools brontheim_testsupport)
