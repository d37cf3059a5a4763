// System parameters: four compiled-in tables (booleans, integers, floats, strings) read by index
// from the configuration with the table default, range checks and optional reporting, written
// into the diagnostics configuration source; device-specific texts from the registry.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// Status of every read and write.
enum : uint32_t {
    // Zero covers a read that kept the configured value and a successful save. A list read of a
    // parameter configured as empty text also ends here, although its elements then come from the
    // table default, so 0 does not prove that the elements were configured.
    SYSPARAM_SUCCESS = 0,      // value read (or written)
    // Both write codes mean that the value is stored, so a caller that treats nonzero as an error
    // would reject a good write. With source 7 empty, SYSPARAM_setInt(0, 25) returns 2 and a
    // following SYSPARAM_setInt(0, 26) returns 1.
    SYSPARAM_UPDATED = 1,      // written, value replaced
    SYSPARAM_ADDED = 2,        // written, value created
    // For a typed read this is a normal outcome and the out value is ready to use:
    // AUDIO_FILTER_SELECT unset gives 2 with this status. SYSPARAM_getDeviceSpecificString has no
    // table default to fall back on, so there the same code leaves the caller without a value.
    SYSPARAM_NOT_FOUND = 3,    // not configured: the out value is the table default
    // A string read that does not fit hands out the table default, cut to the buffer, and not the
    // start of the configured text. With FennService as the default, OtherService configured and a
    // buffer of 6 bytes, the caller gets FennS and this status.
    SYSPARAM_TOO_LONG = 5,     // value too long
    // The value still came from the configuration, which is why a read with this status is
    // reported like one with 0. An odd boolean such as 5 becomes 1, while an integer or float is
    // passed on unchanged: 8000 for a range of 11025 to 22050 arrives as 8000.
    SYSPARAM_OUT_OF_RANGE = 6, // read but corrected (boolean) or outside the code-defined range
    // A number too large to hold ends here with the table default in the out value: 99999999999 is
    // beyond 32 bits, so AUDIO_INPUT_SAMPLERATE yields 11025. The default alone does not show a
    // bad setting; the difference from an absent one is this status against SYSPARAM_NOT_FOUND.
    SYSPARAM_FAILURE = 7,      // any other failure (also an index outside the table)
};

// Longest text of a list parameter in bytes, with the terminator.
constexpr uint32_t SYSPARAM_LIST_BUFFER_SIZE = 1028;

// Diagnostics events of reported reads.
constexpr uint16_t SYSPARAM_EVENT_BOOL = 0x705;
// Integers share the number callback with booleans, so a receiver tells the two kinds apart by the
// event id.
constexpr uint16_t SYSPARAM_EVENT_INT = 0x706;
constexpr uint16_t SYSPARAM_EVENT_FLOAT = 0x707;
constexpr uint16_t SYSPARAM_EVENT_STRING = 0x708;

// Parameter indices, one enumeration per table, named as the parameters are configured.
namespace SysParamBool {
// Each enumerator is the subscript of its row in g_boolParams, so the order here and in the table
// must change together, and an insertion in the middle moves the later ones. The reads take a
// plain uint32_t, so the compiler accepts an index meant for another table: 11 is
// Cia_System_Enable here but AUDIO_FILTER_SELECT among the integers.
enum Index : uint32_t {
    GreyFalcon_Adaptation_Enable = 0,
    GreyFalcon_Adapt_DeleteEmbFileEnable = 1,
    GreyFalcon_Adapt_AdaptOnlyEmbeddedTrained = 2,
    GreyFalcon_Agc_Enable = 3,
    GreyFalcon_Agc_DialogEnable = 4,
    GreyFalcon_Agc_TrainingEnable = 5,
    GreyFalcon_Agc_HighConfidenceAdjustmentEnable = 6,
    GreyFalcon_Audio_SocketInputEnable = 7,
    AUDIO_MIC_MONITOR_ENABLED = 8,
    GreyFalcon_Audio_FileInputEnable = 9,
    Cia_System_AudioEnable = 10,
    // The default is 1, the same number an odd configured value is forced to. The status shows
    // which happened: 3 or 7 for the default, 6 for a correction.
    Cia_System_Enable = 11,
    Cia_System_IncludeFunctionalityEnable = 12,
    Cia_System_PrintEnable = 13,
    GreyFalcon_Codebook_GenerateCepstraEnable = 14,
    GreyFalcon_Codebook_GenerateSpeakerIndependentEnable = 15,
    GreyFalcon_Codebook_AdaptEnable = 16,
    GreyFalcon_Decode_ProfileEnable = 17,
    GreyFalcon_Decode_PrintTimingEnable = 18,
    GreyFalcon_Decode_PrintModelsUsedEnable = 19,
    GreyFalcon_Decode_AcousticTestEnable = 20,
    GreyFalcon_Decode_SdRejectionEnable = 21,
    GreyFalcon_Decode_SiRejectionEnable = 22,
    GreyFalcon_Decode_ModelCodebookMismatchErrorEnable = 23,
    GreyFalcon_Decode_RejectOnlySingleWordEnable = 24,
    GreyFalcon_Decode_DiscardEntirePhraseOnRejectionEnable = 25,
    GreyFalcon_Decode_DiscardEntirePhraseOnGarbageEnable = 26,
    GreyFalcon_Frontend_LPCEnable = 27,
    GreyFalcon_AudioPath_QXLDSendRawAudio = 28,
    GreyFalcon_Decode_HintEnable = 29,
    GreyFalcon_Decode_FramePenaltyEnable = 30,
    GreyFalcon_Decode_ExtendedDataEnable = 31,
    GreyFalcon_Frontend_GainDeficitEnable = 32,
    GreyFalcon_Frontend_PrintBackgroundEnable = 33,
    GreyFalcon_Frontend_PrintFrameEnergyEnable = 34,
    GreyFalcon_Frontend_SaveRawAudioFilesEnable = 35,
    GreyFalcon_Frontend_PrintTimingEnable = 36,
    GreyFalcon_Frontend_ShortTermDeltaCepstraEnable = 37,
    GreyFalcon_Frontend_LongTermDeltaCepstraEnable = 38,
    GreyFalcon_Frontend_DeltaDeltaCepstraEnable = 39,
    GreyFalcon_Frontend_SetGainOnMaxGainChangeEnable = 40,
    GreyFalcon_Frontend_EnableGainAdjustDuetoBackground = 41,
    GreyFalcon_Frontend_HornDetectionEnable = 42,
    GreyFalcon_NoiseSample_Enable = 43,
    GreyFalcon_Test_NoiseSampleBeforeDecodeEnable = 44,
    GreyFalcon_Test_ProfileEnable = 45,
    GreyFalcon_Test_VerboseEnable = 46,
    GreyFalcon_Test_CopyPretrainedModelsEnable = 47,
    GreyFalcon_Test_RunAdaptEnable = 48,
    // These switches and the Socksend ports in SysParamInt are ordered differently, so no fixed
    // offset leads from one to the other: Extra1 is 50 here and 60 there, Extra2 is 51 and 68,
    // FrontendRaw is 53 and 61.
    GreyFalcon_Socksend_Enable = 49,
    GreyFalcon_Socksend_Extra1Enable = 50,
    GreyFalcon_Socksend_Extra2Enable = 51,
    GreyFalcon_Socksend_Extra3Enable = 52,
    GreyFalcon_Socksend_FrontendRawEnable = 53,
    GreyFalcon_Socksend_MarkerEnable = 54,
    GreyFalcon_Socksend_SpeechDetectEnable = 55,
    GreyFalcon_Socksend_AgcEnable = 56,
    GreyFalcon_Socksend_FrontendPowerEnable = 57,
    GreyFalcon_Socksend_FrontendEPaddedSpeechEnable = 58,
    GreyFalcon_Socksend_FrontendMelEnable = 59,
    GreyFalcon_Socksend_FhtPowerEnable = 60,
    GreyFalcon_Socksend_FrontendDebugEnable = 61,
    GreyFalcon_Socksend_PromptsEnable = 62,
    GreyFalcon_Socksend_RecognitionsEnable = 63,
    GreyFalcon_Socksend_CepstraEnable = 64,
    GreyFalcon_Socksend_WrenletEnable = 65,
    GreyFalcon_Train_AllowMergingUtterances = 66,
    TrainEnrollmentAudibleOnly = 67,
    GreyFalcon_Train_UseHelperThreadEnable = 68,
    GreyFalcon_Train_UnknownEmbeddedVocabEnable = 69,
    GreyFalcon_Train_UseQuantizedModelsEnable = 70,
    GreyFalcon_Train_RandomizeEnable = 71,
    GreyFalcon_Train_SaveRawAudioFilesEnable = 72,
    GreyFalcon_Train_SendVqFilesToHostEnable = 73,
    GreyFalcon_Train_DeleteVqFilesEnable = 74,
    GreyFalcon_Train_AudioPlaybackEnable = 75,
    GreyFalcon_SpeechDetect_BackgroundFrameDiscriminationEnable = 76,
    GreyFalcon_SpeechDetect_PrintFeaturesEnable = 77,
    GreyFalcon_Train_WriteCepstraEnable = 78,
    GreyFalcon_Train_WriteAutoCorrelationEnable = 79,
    GreyFalcon_Train_WriteRawAudioEnable = 80,
    System_Say_Again_Enable = 81,
    System_Vextrel_Noise_Sample_Enable = 82,
    GreyFalcon_System_BypassRecognizerEnable = 83,
    System_ErrorHandle_CrashDumpOnAssertEnable = 84,
    System_ErrorHandle_SysthreadSnapshotEnable = 85,
    GreyFalcon_ErrorRate_ConfidenceCalculationEnable = 86,
    System_Remove_Unused_Models = 87,
    GreyFalcon_Decode_VocabPairsEnable = 88,
    GreyFalcon_Decode_AudioCollectionEnable = 89,
    GreyFalcon_PCTest_EnforceRepeatability = 90,
    GreyFalcon_PCTest_RestartEnable = 91,
    GreyFalcon_PCTest_UseSIModels = 92,
    GreyFalcon_Frontend_PrintFrameEnable = 93,
    GreyFalcon_Frontend_PrintNoiseSubtractionCalculationEnable = 94,
    GreyFalcon_Frontend_PrintSpeechDetectCalculationEnable = 95,
    GreyFalcon_Frontend_PrintUpdateSilenceHistogramEnable = 96,
    GreyFalcon_PCTest_ClearSpdetAndTailBufferOnEOFEnable = 97,
    GreyFalcon_PCTest_RepeatBeginningSilenceAtEndEnable = 98,
    GreyFalcon_Frontend_PlavoEnable = 99,
    GreyFalcon_PLAVO_UsingAdaptivekFactor = 100,
    GreyFalcon_PLAVO_PreventOverSubtraction = 101,
    GreyFalcon_PLAVO_SignalsFileEnable = 102,
    GreyFalcon_PCTest_NoiseSampleOnly = 103,
    GreyFalcon_PCTest_PinkNoiseInEnvMicChannelEnable = 104,
    GreyFalcon_PCTest_BlockedEnvMicChannelEnable = 105,
    GreyFalcon_CrossTalkNLMS_SignalsFileEnable = 106,
    GreyFalcon_CrossTalkNLMS_DiagonalThresholdEnable = 107,
    GreyFalcon_PCTest_TaskSynchEnable = 108,
    // Last row, with default 0. A boolean added below it takes index 110, which makes COUNT 111
    // and needs a matching last row in g_boolParams.
    System_GrammarDebugEnable = 109,
    // Bound of g_boolParams and the first index outside it. Surplus initialisers would not
    // compile, but a missing one leaves a zeroed last row with a null name, which the compiler
    // accepts; the table test looks for such a null.
    COUNT = 110
};
} // namespace SysParamBool

namespace SysParamInt {
// Rows of g_intParams carry a minimum and a maximum besides the default, and the range affects the
// status and the log, not the value. A caller that divides by such a value or sizes a buffer with
// it has to check it first.
enum Index : uint32_t {
    // Default 20 with a range of 0 to INT_MAX, so the range check flags negative numbers and
    // nothing else.
    GreyFalcon_Adapt_NumExamplesToTriggerAdaptation = 0,
    GreyFalcon_Adapt_MinNumExamplesToAdapt = 1,
    GreyFalcon_Adapt_NumAdaptBetweenPersistentSaves = 2,
    GreyFalcon_Adapt_PrintDebugLevel = 3,
    GreyFalcon_AutoTrain_IgnoreUtteranceTimeoutInMins = 4,
    GreyFalcon_Adapt_MaxNumExamplesPerWord = 5,
    // The lower-case f is also in the configuration name in the table, so this spelling is part of
    // the interface to existing configurations. Default -17, range -50 to 50.
    Greyfalcon_Adapt_RequiredMinimumHardwareGain = 6,
    GreyFalcon_Adapt3_PrintDebugLevel = 7,
    GreyFalcon_Adapt3_PersistMaxFsUse = 8,
    GreyFalcon_AutoTrain_PrintDebugLevel = 9,
    GreyFalcon_Adapt3_IgnoreUtteranceTimeoutInMins = 10,
    // The default 2 is also the maximum of the range 0 to 2. A larger number is flagged with
    // status 6 but still reaches the caller, so code that uses it as a subscript needs a bound of
    // its own.
    AUDIO_FILTER_SELECT = 11,
    AUDIO_SIDETONE_LEVEL = 12,
    // Default and minimum are both 11025 and the maximum is 22050. A number between them passes,
    // 16000 for example, because the check knows two bounds and no list of permitted rates.
    AUDIO_INPUT_SAMPLERATE = 13,
    EnableWiredHeadset = 14,
    Cia_System_RawBufferMsecs = 15,
    Cia_Communication_TransmitInterval = 16,
    Cia_Communication_FailureTimeout = 17,
    GreyFalcon_Codebook_Codewords = 18,
    GreyFalcon_Codebook_MaximumIterations = 19,
    GreyFalcon_Decode_LatticeDepth = 20,
    GreyFalcon_Decode_Hypotheses = 21,
    GreyFalcon_Decode_PrintNBestHypotheses = 22,
    GreyFalcon_Decode_HypothesisMultiplier = 23,
    GreyFalcon_Decode_DebugPrintNBest = 24,
    GreyFalcon_Decode_CodewordsPerObservation = 25,
    GreyFalcon_Decode_PrintDebugLevel = 26,
    GreyFalcon_Decode_RejectPrintDebugLevel = 27,
    GreyFalcon_Decode_PrintHintDebugLevel = 28,
    GreyFalcon_Decode_MinNumWordCombinations = 29,
    GreyFalcon_Decode_MinNumWordsInHint = 30,
    GreyFalcon_Decode_MaxStateRepeats = 31,
    GreyFalcon_Decode_FrequencyFeaturePenaltyState = 32,
    GreyFalcon_Frontend_ProfileInterval = 33,
    GreyFalcon_Frontend_FramesBetweenSilenceUpdate = 34,
    GreyFalcon_Frontend_HornDetectionCountThreshold = 35,
    GreyFalcon_Frontend_LowbandEnergyMinHornDetectionThreshold = 36,
    GreyFalcon_AGC_Config = 37,
    GreyFalcon_Grade_GradePrintInterval = 38,
    GreyFalcon_Noisesample_MaximumAllowableClips = 39,
    GreyFalcon_Noisesample_PrintDebugLevel = 40,
    GreyFalcon_Noisesample_BackgroundTimeoutInSeconds = 41,
    GreyFalcon_SpeechDetect_DetectorType = 42,
    GreyFalcon_Recog_NumGarbageModels = 43,
    GreyFalcon_Recog_NumDeveloperGarbageModels = 44,
    GreyFalcon_Recog_EnableTsiVocab = 45,
    GreyFalcon_Recog_ResourceAdaptCollectFileSystemReserve = 46,
    GreyFalcon_Recog_ResourceAdaptCollectHeapReserve = 47,
    GreyFalcon_Recog_ResourceAdaptTrainHeapReserve = 48,
    GreyFalcon_Recog_MaxWordTsiModelCount = 49,
    GreyFalcon_Test_TrainGainFileMode = 50,
    GreyFalcon_Test_DecodeGainFileMode = 51,
    // The range -31 to 31 admits negative counts, and shifting by a negative count is undefined in
    // C++, so the code that applies the value has to branch on its sign first. The default 0
    // shifts nothing.
    GreyFalcon_Test_NumBitsToRightShiftAudioFileInput = 52,
    GreyFalcon_Test_StartNode = 53,
    GreyFalcon_Test_TrainFileNumberOfChannels = 54,
    GreyFalcon_Test_DecodeFileNumberOfChannels = 55,
    GreyFalcon_Test_AudioTrainSampleRate = 56,
    GreyFalcon_Test_AudioDecodeSampleRate = 57,
    GreyFalcon_Test_TrainRepeatCurrentOper = 58,
    // Ports are read as plain integers, and a value outside the row's range is handed on with
    // status 6. Code that narrows one to the 16 bits of a network port has to check it before the
    // cast, or a larger number wraps to a different port.
    GreyFalcon_CommandPort = 59,
    GreyFalcon_Socksend_Extra1Port = 60,
    GreyFalcon_Socksend_FrontendRawPort = 61,
    GreyFalcon_Socksend_SpeechDetectPort = 62,
    GreyFalcon_Socksend_AgcPort = 63,
    GreyFalcon_Socksend_FrontendPowerPort = 64,
    GreyFalcon_Socksend_FrontendEPaddedSpeechPort = 65,
    GreyFalcon_Socksend_FrontendMelPort = 66,
    GreyFalcon_Socksend_FhtPowerPort = 67,
    GreyFalcon_Socksend_Extra2Port = 68,
    GreyFalcon_Socksend_Extra3Port = 69,
    GreyFalcon_Socksend_FrontendDebugPort = 70,
    GreyFalcon_Socksend_MarkerPort = 71,
    GreyFalcon_Socksend_PromptsPort = 72,
    GreyFalcon_Socksend_RecognitionsPort = 73,
    GreyFalcon_Socksend_CepstraPort = 74,
    GreyFalcon_Socksend_WrenletPort = 75,
    GreyFalcon_Socksend_StatusLevel = 76,
    GreyFalcon_Train_FileTypesWanted = 77,
    GreyFalcon_Train_GarbageModelNum = 78,
    GreyFalcon_Train_DiscreteRepetitions = 79,
    GreyFalcon_Train_CSITPMaxDiscreteRepetitions = 80,
    GreyFalcon_Train_DiscreteDigitRepetitions = 81,
    GreyFalcon_Train_DiscreteTsiRepetitions = 82,
    GreyFalcon_Train_UpdateMinimumRepetitions = 83,
    GreyFalcon_Train_EmbeddedRepetitions = 84,
    GreyFalcon_Train_CSITPMaxEmbeddedRepetitions = 85,
    GreyFalcon_Train_MaxDiscreteInEmbeddedRepetitions = 86,
    GreyFalcon_Train_EmbeddedVersion = 87,
    NoSpeechHeardRetryCount = 88,
    GreyFalcon_Train_MaxVerifyUttFailures = 89,
    GreyFalcon_Train_RejectLengthDeltaPercent = 90,
    GreyFalcon_Train_CodewordsPerObservation = 91,
    GreyFalcon_Train_Adapt = 92,
    GreyFalcon_Train_Smooth = 93,
    GreyFalcon_Train_AdaptSilence = 94,
    GreyFalcon_Train_Iterations = 95,
    GreyFalcon_Train_AdaptingIterations = 96,
    GreyFalcon_Train_NumEmbeddedIterations = 97,
    GreyFalcon_Train_FixedNumberStates = 98,
    GreyFalcon_Train_MinimumStates = 99,
    GreyFalcon_Train_EndSilenceMilliseconds = 100,
    GreyFalcon_Train_MaximumUttSeconds = 101,
    GreyFalcon_Train_ComputationMessageInterval = 102,
    GreyFalcon_Train_SpeechStartPromptDoneOverlap = 103,
    GreyFalcon_Train_PrintDebugLevel = 104,
    GreyFalcon_Train_EmbeddedListSource = 105,
    GreyFalcon_Train_ForceEmbeddedRetrain = 106,
    GreyFalcon_Train_PhoneticDissimilarityMaxReprompt = 107,
    GreyFalcon_Train_PhoneticDissimilarityPrintDebugLevel = 108,
    // Index 109 is valid in the boolean table too, as System_GrammarDebugEnable, so passing this
    // constant to SYSPARAM_getBool compiles and reads that other parameter.
    GreyFalcon_OperLoad_LoadingModelsNoticeInterval = 109,
    GreyFalcon_ErrorRate_MinNumHighConfidenceObservations = 110,
    GreyFalcon_WER_PrintDebugLevel = 111,
    GreyFalcon_Decode_NumEmbSamplesToUseEmbLowerLimit = 112,
    GreyFalcon_Noise_CmnConstantDenominator = 113,
    GreyFalcon_RecogTest_PLAVOMaxBuffersToStore = 114,
    GreyFalcon_RecogTest_PLAVOFirstBinToUse = 115,
    GreyFalcon_RecogTest_PLAVOLastBinToUse = 116,
    GreyFalcon_PLAVO_Min_FramesToInitialize = 117,
    GreyFalcon_PLAVO_CrossTalkAlgorithm = 118,
    GreyFalcon_PLAVO_FilteringAlgorithm = 119,
    GreyFalcon_PLAVO_SignalsFileNumSkipFrames = 120,
    // Default 480 with a minimum of -1, so -1 passes without a flag and code that multiplies by
    // this value must expect a negative number.
    GreyFalcon_PLAVO_SignalsFileMaxNumSeconds = 121,
    GreyFalcon_PLAVO_SignalsFileMaxNumLines = 122,
    GreyFalcon_CrossTalkNLMS_BeepDetectWindowSize = 123,
    GreyFalcon_PLAVO_FrameSize = 124,
    GreyFalcon_CrossTalk_FilterSize = 125,
    GreyFalcon_PLAVO_SpeakerActiveThreshold = 126,
    GreyFalcon_PLAVO_Z2Equation = 127,
    GreyFalcon_PLAVO_MaxFreqForSubK = 128,
    GreyFalcon_PLAVO_BaselineUpdateInterval = 129,
    GreyFalcon_PLAVO_SignalConfig = 130,
    GreyFalcon_PLAVO_ClassifierConfig = 131,
    GreyFalcon_CrossTalkNLMS_CoeffInitType = 132,
    GreyFalcon_PLAVO_FarFieldCompensationConfig = 133,
    GreyFalcon_NoiseSample_MaxPromptRepeat = 134,
    // Sizes g_intParams and is the first number refused as an index: SYSPARAM_getInt and
    // SYSPARAM_setInt answer it with status 7.
    COUNT = 135
};
} // namespace SysParamInt

namespace SysParamFloat {
// Rows of g_floatParams. A range of -FLT_MAX to FLT_MAX, as for GreyFalcon_Agc_NSUttMaxTarget,
// lets every finite value pass; a bound at 0 expresses a sign rule, though a breach shows in
// status and log while the value is used.
enum Index : uint32_t {
    GreyFalcon_Agc_NSUttMaxTarget = 0,
    GreyFalcon_Agc_RawUttMaxTarget = 1,
    GreyFalcon_Agc_Maximum = 2,
    GreyFalcon_Agc_InputGainOffsetAdjustment = 3,
    GreyFalcon_Agc_Minimum = 4,
    GreyFalcon_Agc_MaximumChange = 5,
    GreyFalcon_Agc_InitialGain = 6,
    GreyFalcon_Agc_NoiseSampleLevel = 7,
    GreyFalcon_Agc_SetGainChangeThreshold = 8,
    GreyFalcon_Agc_TargetGainChangeThreshold = 9,
    GreyFalcon_Agc_MaxGainChangeThreshold = 10,
    GreyFalcon_Agc_MaxGainMaxRateOfDecrease = 11,
    AUDIO_OUTPUT_DB_SHIFT = 12,
    GreyFalcon_NoiseCompensate_FloorMultiplier = 13,
    GreyFalcon_NoiseCompensate_EstimateMultiplier = 14,
    GreyFalcon_NoiseCompensate_TimeConstant = 15,
    GreyFalcon_Noise_CmnTimeConstant = 16,
    GreyFalcon_Noise_InitialCmnTimeConstant = 17,
    GreyFalcon_Noise_InitialCmnTimeConstantDuration = 18,
    // Default 0.000005 in a range of 0 to 1. SYSPARAM_setFloat writes with "%f", which keeps six
    // decimals: the default survives, but 0.0000004 would be stored as 0.000000 and read back as
    // 0. A finer value can be stored as text through SYSPARAM_setByName.
    GreyFalcon_Codebook_ConvergenceThreshold = 19,
    GreyFalcon_Decode_InsertionPenalty = 20,
    GreyFalcon_Decode_TsiInsertionPenalty = 21,
    // The default -377923 equals the minimum and the maximum is 0, so the unset parameter sits at
    // the bottom of its range and a value below it is flagged.
    GreyFalcon_Decode_VocabPairInsertionPenaltyOffset = 22,
    GreyFalcon_Decode_SilenceInsertionPenalty = 23,
    GreyFalcon_Decode_Garbage00InsertionPenalty = 24,
    GreyFalcon_Decode_Garbage01InsertionPenalty = 25,
    GreyFalcon_Decode_Garbage02InsertionPenalty = 26,
    GreyFalcon_Decode_WildcardInsertionPenalty = 27,
    GreyFalcon_Decode_WildcardThreshold = 28,
    GreyFalcon_Decode_LoopTransitionPenalty = 29,
    GreyFalcon_Decode_StepTransitionPenalty = 30,
    GreyFalcon_Decode_SkipTransitionPenalty = 31,
    GreyFalcon_Decode_PruningThreshold = 32,
    GreyFalcon_Decode_LatticePruneThreshold = 33,
    GreyFalcon_Decode_SecsBetweenBacktraceCheck = 34,
    GreyFalcon_Decode_RejectLengthEmbeddedLowerTol = 35,
    GreyFalcon_Decode_RejectLengthDiscreteLowerTol = 36,
    GreyFalcon_Decode_RejectLengthDiscreteUpperTol = 37,
    GreyFalcon_Decode_RejectLengthMinimumLength = 38,
    GreyFalcon_Decode_Sensitivity = 39,
    GreyFalcon_Decode_LowConfidenceSensitivityThreshForAgc = 40,
    GreyFalcon_Decode_TsiSensitivityOffset = 41,
    GreyFalcon_Decode_VextrelR7SensitivityOffset = 42,
    GreyFalcon_Decode_LongStayPenalty = 43,
    GreyFalcon_Decode_HintThresholdAdjustment = 44,
    GreyFalcon_Decode_AdjustOffset = 45,
    GreyFalcon_Decode_AdjustSlope = 46,
    GreyFalcon_Decode_SilenceAdjustOffset = 47,
    GreyFalcon_Decode_SilenceAdjustSlope = 48,
    GreyFalcon_Frontend_SilenceSmoothWeight = 49,
    GreyFalcon_Frontend_SilenceUniformDistWeight = 50,
    GreyFalcon_Frontend_PrintBackgroundInterval = 51,
    Greyfalcon_Frontend_PowerStreamOffsetInDb = 52,
    GreyFalcon_NoiseSample_BadEnvMicAbsThreshold = 53,
    GreyFalcon_NoiseSample_BadEnvMicActivityThreshold = 54,
    GreyFalcon_NoiseSample_ReduceGainEnergyThreshold = 55,
    // Default -7 with a maximum of 0: the sign is part of the value, so 7 written in place of -7
    // is flagged with status 6 and still used.
    GreyFalcon_NoiseSample_ReduceGainStepSize = 56,
    GreyFalcon_Test_TrainBackgroundNoiseFilesScalingFactor = 57,
    GreyFalcon_Test_DecodeBackgroundNoiseFilesScalingFactor = 58,
    Greyfalcon_Test_DecodePowerStreamOffsetInDb = 59,
    Greyfalcon_Test_DecodeGainOffset = 60,
    GreyFalcon_SpeechDetect_GainsetThreshold = 61,
    GreyFalcon_SpeechDetect_TemplateThreshold = 62,
    GreyFalcon_SpeechDetect_TrainDefiniteThreshold = 63,
    GreyFalcon_SpeechDetect_DecodeDefiniteThreshold = 64,
    GreyFalcon_SpeechDetect_MinimumTemplateToNoise = 65,
    GreyFalcon_SpeechDetect_MinimumGainsetToNoise = 66,
    GreyFalcon_SpeechDetect_MinimumTrainDefiniteToNoise = 67,
    GreyFalcon_SpeechDetect_MinimumDecodeDefiniteToNoise = 68,
    GreyFalcon_SpeechDetect_HighFrequencyThreshold = 69,
    GreyFalcon_SpeechDetect_MinimumHighFrequencyEnergyToNoise = 70,
    GreyFalcon_SpeechDetect_WarpThreshold = 71,
    GreyFalcon_SpeechDetect_TiltThreshold = 72,
    GreyFalcon_SpeechDetect_WeightDetSensitivity = 73,
    GreyFalcon_SpeechDetect_LowestSpeechFrameEnergy = 74,
    // Default 0.29, range 0 to 100. A configured -1.5 comes back as -1.5 with status 6, so a
    // caller that turns it into a count or an offset has to handle the negative case.
    GreyFalcon_SpeechDetect_BackupTime = 75,
    GreyFalcon_Train_FirstClosestCodewordWeight = 76,
    GreyFalcon_Train_SecondClosestCodewordWeight = 77,
    GreyFalcon_Train_ThirdClosestCodewordWeight = 78,
    GreyFalcon_Train_FourthClosestCodewordWeight = 79,
    GreyFalcon_Train_FifthClosestCodewordWeight = 80,
    GreyFalcon_Train_CepstraStreamWeight = 81,
    GreyFalcon_Train_DeltaCepstraStreamWeight = 82,
    GreyFalcon_Train_DeltaDeltaCepstraStreamWeight = 83,
    GreyFalcon_Train_PowerStreamWeight = 84,
    GreyFalcon_Train_SmoothingPerCount = 85,
    GreyFalcon_Train_SmoothingOffset = 86,
    GreyFalcon_Train_VqTransitionsPerState = 87,
    GreyFalcon_Train_DiscreteVqTransPerState = 88,
    GreyFalcon_Train_MaximumUtteranceEnergy = 89,
    Greyfalcon_Train_HistogramSmoothingPortion = 90,
    GreyFalcon_Train_PhoneticDissimilarityThreshold = 91,
    GreyFalcon_Train_ExistingTrainedSilencePDFWeight = 92,
    GreyFalcon_Frontend_CodewordSpreadingFactor = 93,
    GreyFalcon_WordAdaptThreshold = 94,
    GreyFalcon_ErrorRate_zValueForConfidenceLevel = 95,
    GreyFalcon_RecogTest_PLAVOSpeechAdd = 96,
    GreyFalcon_RecogTest_PLAVONoSpeechPenalty = 97,
    GreyFalcon_RecogTest_PLAVONoiseEventPenalty = 98,
    GreyFalcon_RecogTest_PLAVOCrosstalkChannelHoldoff = 99,
    GreyFalcon_RecogTest_PLAVOspeechInEnvMicCorrectionFactor = 100,
    GreyFalcon_RecogTest_PLAVOSpectrumWeightingFunctionFloor = 101,
    GreyFalcon_RecogTest_PLAVONoiseEventThreshold = 102,
    GreyFalcon_PLAVO_InitStateTimeConstant = 103,
    GreyFalcon_PLAVO_BackgroundVarianceTimeConstant = 104,
    GreyFalcon_PLAVO_SpeechVarianceTimeConstant = 105,
    GreyFalcon_PLAVO_BackgroundAveragesTimeConstant = 106,
    GreyFalcon_PLAVO_SpeechAveragesTimeConstant = 107,
    GreyFalcon_CrossTalkNLMS_UpdateFilterNoiseThresh = 108,
    GreyFalcon_CrossTalkNLMS_UpdateFilterDiagonalThresh = 109,
    GreyFalcon_CrossTalkNLMS_BeepThresh = 110,
    GreyFalcon_CrossTalk_TimeConstant = 111,
    GreyFalcon_PLAVO_FloatingSpeechThresholdFactor = 112,
    GreyFalcon_PLAVO_NoiseEventPriEnvThreshold = 113,
    GreyFalcon_PLAVO_DistanceBetweenMicsInInches = 114,
    GreyFalcon_PLAVO_DiffBetweenMouthToMicsInInches = 115,
    GreyFalcon_Decoder_NoiseEventThreshold = 116,
    GreyFalcon_Decoder_NoiseEventPenalty = 117,
    GreyFalcon_PLAVO_BaselineUpdateThreshold = 118,
    GreyFalcon_PLAVO_MaxDenominatorBoost = 119,
    GreyFalcon_PLAVO_MaxSpectralSubInNormalizer = 120,
    GreyFalcon_Frontend_EnvironmentMicGain = 121,
    GreyFalcon_PLAVO_NormalizerAlpha = 122,
    GreyFalcon_PLAVO_EnvEnergyFloorOffset = 123,
    GreyFalcon_PLAVO_PriEnergyFloorOffset = 124,
    GreyFalcon_PLAVO_PriMicElectronicsNoiseCornerGain = 125,
    GreyFalcon_PLAVO_PriMicElectronicsNoiseCornerEnergy = 126,
    GreyFalcon_PLAVO_EnvMicElectronicsNoiseCornerGain = 127,
    GreyFalcon_PLAVO_EnvMicElectronicsNoiseCornerEnergy = 128,
    GreyFalcon_PLAVO_ElectronicsNoiseEnergyMargin = 129,
    GreyFalcon_PLAVO_V1V2RatioSqueezeAmt = 130,
    GreyFalcon_PCTest_PinkNoiseInEnvMicChannelAmplitude = 131,
    GreyFalcon_PCTest_BlockedEnvMicChannelCoefficient = 132,
    // Together the tables hold 110 + 135 + 133 + 86 = 464 parameters. Their names must differ
    // across the tables as well, because the name is the key into the configuration and two rows
    // with one name would read the same setting.
    COUNT = 133
};
} // namespace SysParamFloat

namespace SysParamString {
// Rows of g_stringParams have a text default that may be empty but must not be null; the table
// test stops at a null.
enum Index : uint32_t {
    Cia_Communication_FennHost = 0,
    Cia_Communication_FennService = 1,
    GreyFalcon_Codebook_FileName = 2,
    GreyFalcon_Decode_Garbage00ServerFilename = 3,
    GreyFalcon_Decode_Garbage01ServerFilename = 4,
    GreyFalcon_Decode_Garbage02ServerFilename = 5,
    GreyFalcon_Decode_WeightFileNameSDFPDisabled = 6,
    GreyFalcon_Decode_WeightFileNameSDFPEnabled = 7,
    GreyFalcon_Decode_WeightFileNameSI = 8,
    // The default 1,9;2,1;6,6;8,2;8,3 uses semicolons between pairs and commas inside them. The
    // list reads split at commas alone and would give 1, 9;2, 1;6, 6;8, 2;8 and 3, so pairs have
    // to be taken apart from the whole text of SYSPARAM_getString.
    VocabPair_enUS = 9,
    VocabPair_enGB = 10,
    VocabPair_enAU = 11,
    VocabPair_esES = 12,
    VocabPair_esMX = 13,
    VocabPair_frFR = 14,
    VocabPair_frCA = 15,
    // The default is empty text. SYSPARAM_getStringList turns that into one empty element and not
    // an empty vector, so a caller looking for "no entries" has to test the first element as well
    // as the size.
    VocabPair_nlBE = 16,
    VocabPair_deDE = 17,
    VocabPair_itIT = 18,
    VocabPair_ptBR = 19,
    VocabPair_fiFI = 20,
    VocabPair_jaJP = 21,
    VocabPair_svSE = 22,
    VocabPair_daDK = 23,
    VocabPair_nlNL = 24,
    VocabPair_noNO = 25,
    VocabPair_ptPT = 26,
    VocabPair_plPL = 27,
    VocabPair_elGR = 28,
    VocabPair_zhCN = 29,
    VocabPair_csCZ = 30,
    VocabPair_ruRU = 31,
    VocabPair_koKR = 32,
    VocabPair_zhTW = 33,
    VocabPair_trTR = 34,
    VocabPair_enIN = 35,
    VocabPair_hiIN = 36,
    VocabPair_huHU = 37,
    VocabPair_idID = 38,
    VocabPair_roRO = 39,
    VocabPair_skSK = 40,
    VocabPair_thTH = 41,
    VocabPair_zhHK = 42,
    VocabPair_slSI = 43,
    // This name and the two after it put an underscore between language and region, unlike enUS
    // and its neighbours. Code that builds a parameter name from a language code has to follow
    // both forms.
    VocabPair_ar_WW = 44,
    VocabPair_hr_HR = 45,
    VocabPair_sr_RS = 46,
    GreyFalcon_User_SpokenLanguage = 47,
    // Unset, this reads as TESTUSER, which looks like a configured name. Status 3 is what tells a
    // caller that nobody set it.
    OperName = 48,
    Pellandra_ModelSet = 49,
    GreyFalcon_Test_AudioFilesBaseLocation = 50,
    GreyFalcon_PCTest_ModelSaveDirectory = 51,
    GreyFalcon_PCTest_PreTrainedModelsDirectory = 52,
    GreyFalcon_Test_TrainNoiseSampleFilesExtendedLocation = 53,
    GreyFalcon_Test_DecodeNoiseSampleFilesExtendedLocation = 54,
    GreyFalcon_Test_AdaptFilesLocation = 55,
    GreyFalcon_Test_TrainFilesExtendedLocation = 56,
    GreyFalcon_Test_DecodeFilesExtendedLocation = 57,
    GreyFalcon_Test_DecodeControlFile = 58,
    GreyFalcon_Test_DecodeControlFilesBaseLocation = 59,
    TaskName = 60,
    GreyFalcon_Test_DecodeBackgroundNoiseFilesExtendedLocation = 61,
    GreyFalcon_Test_TrainBackgroundNoiseFilesExtendedLocation = 62,
    GreyFalcon_Test_TrainSpecialType = 63,
    GreyFalcon_Test_TrainPretrainedSilenceModelLocation = 64,
    GreyFalcon_Test_TrainPretrainedNoiseModelLocation = 65,
    GreyFalcon_PCTest_MultiChannelAudioMicrophoneLabels = 66,
    GreyFalcon_Test_DecodeFileAudioSampleFormat = 67,
    GreyFalcon_Test_TrainFileAudioSampleFormat = 68,
    GreyFalcon_Socksend_HostName = 69,
    TaskToLoad = 70,
    GreyFalcon_Train_EmbeddedMiddleWord = 71,
    GreyFalcon_Train_ReplacementEmbeddedFileName = 72,
    GreyFalcon_Train_AdaptingEmbeddedFileName = 73,
    GreyFalcon_Train_VQfilePath = 74,
    GreyFalcon_Train_UtteranceFilePath = 75,
    GreyFalcon_PCTest_PhonemePath = 76,
    GreyFalcon_PCTest_NoiseSamplePrependString = 77,
    GreyFalcon_SWBasedCodec_GainMinMaxStepSizeInDb = 78,
    GreyFalcon_SWBasedCodec_FileGainOffsetsInDb = 79,
    // The default 6,18 reads as the two elements 6 and 18. Configured text replaces the default as
    // a whole, so a shorter list is not filled up from it and the size needs a check before
    // subscripting.
    GreyFalcon_RecogTest_PLAVOThresholdConfiguration = 80,
    GreyFalcon_DM_FrontendPrimaryChannelFileName = 81,
    GreyFalcon_DM_SpeechDetectFileName = 82,
    // The default 1,6.0,6.0,0.5,6.0,0.5 mixes whole and fractional numbers, so
    // SYSPARAM_getFloatList fits it: six elements, the fourth of them 0.5.
    GreyFalcon_DM_PortionOfPenaltyConfiguration = 83,
    GreyFalcon_PCTest_TranscriptionFilename = 84,
    GreyFalcon_Test_TaskSynchFilesExtendedLocation = 85,
    COUNT = 86
};
} // namespace SysParamString
extern "C" {

// Where the reads report a value that came from configuration (events SYSPARAM_EVENT_*, with the
// parameter's name): the diagnostics link installs itself when its library is loaded.
typedef struct SYSPARAM_VALUE_REPORTER {
    // The callbacks get no user pointer, so a receiver with state has to reach it through a static
    // or global, as the listener in the test does.
    void (*number)(uint16_t id, const char* name, int value); // booleans and integers
    void (*real)(uint16_t id, const char* name, double value);
    // Nothing is promised about how long the two pointers stay valid, so a receiver that keeps the
    // texts has to copy them before it returns.
    void (*text)(uint16_t id, const char* name, const char* value);
} SYSPARAM_VALUE_REPORTER;
// Null stops the reports; the reporter must outlive its use.
void SYSPARAM_setValueReporter(const SYSPARAM_VALUE_REPORTER* reporter);

// Reads: the out value starts as the table default and is replaced by the configured value.
// With report set, a value that came from configuration (0 or 6) is logged and reported to the
// value reporter.
uint32_t SYSPARAM_getBool(uint32_t index, int* value, bool report);
// Text that is no number reads as 0 and then meets the range check: "fast" for
// AUDIO_INPUT_SAMPLERATE gives 0 with status 6. Where 0 lies inside the range, the check cannot
// tell such text from a configured 0. A null value pointer gives 7.
uint32_t SYSPARAM_getInt(uint32_t index, int* value, bool report);
// The name other families call SYSPARAM_getInt by.
uint32_t CONFIG_getIntParamTyped(uint32_t index, int* value, bool report);
// Stricter than the integer read: "abc" or empty text gives status 7 and the table default, not 0.
// A number outside the range is returned with status 6.
uint32_t SYSPARAM_getFloat(uint32_t index, float* value, bool report);
// The float named <table name>_<qualifier>; without a qualifier SYSPARAM_getFloat.
uint32_t SYSPARAM_getQualifiedFloat(uint32_t index, const char* qualifier, float* value, bool report);
// UTF-8 into buffer (length bytes), cut and terminated.
uint32_t SYSPARAM_getString(uint32_t index, char* buffer, uint32_t length, bool report);

// Writes into source 7: "%d" for booleans and integers, "%f" for floats, texts as they are.
uint32_t SYSPARAM_setBool(uint32_t index, int value);
// The row supplies the name to write under, so an index outside the table has nothing to write to
// and gives 7.
uint32_t SYSPARAM_setInt(uint32_t index, int value);
// 2.5 is stored as 2.500000 and reads back as 2.5; digits after the sixth decimal are lost.
uint32_t SYSPARAM_setFloat(uint32_t index, float value);
uint32_t SYSPARAM_setString(uint32_t index, const char* value);
// Stores "name=value" in source 7.
uint32_t SYSPARAM_setByName(const char* name, const char* value);
// Writes the configuration file; 0.
uint32_t SYSPARAM_saveConfiguration(void);

// The software version (CONFIG_getSoftwareVersion); 0, or 7 for a null buffer.
uint32_t CONFIG_getSoftwareVersionStatus(char* buffer, uint32_t length);

// The string value named key under HKEY_LOCAL_MACHINE "Software\Brontheim\Brontheim Voice
// Client\DeviceSpecific" as UTF-8 into buffer (length bytes): 0; 3 key or value missing or
// unreadable; 5 value longer than 1028 characters; 7 null key or buffer.
uint32_t SYSPARAM_getDeviceSpecificString(const char* key, char* buffer, uint32_t length);
// The name other families call SYSPARAM_getDeviceSpecificString by.
uint32_t SYSPARAM_getDeviceSpecificValue(const char* key, char* buffer, uint32_t length);

} // extern "C"

// List reads of a comma-separated string parameter (the table default when unset or empty);
// a non-numeric element becomes 0. The status is that of the string read.
uint32_t SYSPARAM_getStringList(uint32_t index, std::vector<std::string>* out, bool report);
// "1,2,,4" gives 1, 2, 0 and 4: the empty element keeps its place, so later ones do not shift. A 0
// may therefore be a written 0, an empty element or text that is no number.
uint32_t SYSPARAM_getIntList(uint32_t index, std::vector<int>* out, bool report);
// "1.5, x,-2e1" gives 1.5, 0 and -20, so exponents are understood. The status stays 0 despite the
// x, because it describes the text and not its elements.
uint32_t SYSPARAM_getFloatList(uint32_t index, std::vector<float>* out, bool report);

// The value itself: the configured one, else the table default.
inline bool SYSPARAM_boolValue(uint32_t index, bool report = false) {
    // Starts at 0 so that the result is defined even if a read leaves it unwritten.
    int value = 0;
    // The status is dropped, so the caller cannot tell a configured value from the default or from
    // a failed read; code that needs the difference calls SYSPARAM_getBool itself.
    SYSPARAM_getBool(index, &value, report);
    return value != 0;
}
// Hands on a configured value outside the range as it stands: 44100 for AUDIO_INPUT_SAMPLERATE,
// whose maximum is 22050. Malformed text can come back as 0, so check before dividing.
inline int SYSPARAM_intValue(uint32_t index, bool report = false) {
    int value = 0;
    SYSPARAM_getInt(index, &value, report);
    return value;
}
// Malformed text behaves differently here than for integers: with abc configured for index 75 the
// result is the default 0.29, not 0.
inline float SYSPARAM_floatValue(uint32_t index, bool report = false) {
    float value = 0.0f;
    SYSPARAM_getFloat(index, &value, report);
    return value;
}
