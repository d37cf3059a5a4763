# CTest labels: every test carries the labels of its component, taken from the folder that adds
# it, so `ctest -L serial` selects one component; some tests carry further labels from the table
# at the end of this file (sanitizer exclusions, ThreadSanitizer selection).

# Folder (relative to the source root, a leading part by whole components) -> labels. The first
# entry that matches decides; a label list is separated by commas.
set(BRONTHEIM_COMPONENT_LABELS
    "DidaruzuDovodoro/SystemInterfaceLayer  foundation"
    "DidaruzuDovodoro/Language              foundation"
    "DidaruzuDovodoro/Logging               logging"
    "DidaruzuDovodoro/ServiceDirectory      modules"
    "DidaruzuDovodoro/Audio                 audio"
    "DidaruzuDovodoro/DidaruzuDovodoroRestart restart"
    "ConfigurationMgr                       config"
    "Main/RegistryImport                    registry"
    "Main/ModuleManager                     modules"
    "Main/VoiceModuleManager                modules"
    "Main/LanguageTtsService                tts"
    "Main                                   host"
    "Platform/SpeechEngines                 tts"
    "Platform/WaveAudio                     audio"
    "Platform/WebServer                     webserver"
    "Platform/Bluetooth                     bluetooth"
    "Platform/Windowing                     display"
    "Platform/Zmq                           remote"
    "LoadableModules/AudioPathController    audio"
    "LoadableModules/ZEDOV32                audio"
    "LoadableModules/CommChannelMgr         comm"
    "LoadableModules/BluetoothMgmt          bluetooth"
    "LoadableModules/OmbraAudio             headset"
    "LoadableModules/NuvoGui                display"
    "LoadableModules/RpcModule              remote"
    "LoadableModules/DataStream             remote"
    "LoadableModules/ScriptingInterface     remote"
    "LoadableModules/SerialScanner          serial"
    "LoadableModules/SerialPortMgr          serial"
    "LoadableModules/SerialPrinter          serial"
    "LoadableModules/SerialPortAppender     appenders,serial"
    "LoadableModules/RingBufferModule       appenders"
    "LoadableModules/TaskRunner             taskrunner"
    "LoadableModules/VextrelIPM/tests/library voiceclient,termlib"
    "LoadableModules/VextrelIPM/pms         voiceclient,pms"
    "LoadableModules/VextrelIPM/bridge      voiceclient,bridge"
    "LoadableModules/VextrelIPM             voiceclient"
    "lib_vextrel/recognit                   voiceclient,recognizer"
    "lib_vextrel                            voiceclient,termlib"
    "Farwarden                              farwarden"
    "tools/bvsay                            tools,tts"
    "tools/bvevent                          tools,foundation"
    "tools/bvreg                            tools,registry"
    "tools/bvbt                             tools,bluetooth"
    "tools/bvheadset                        tools,headset"
    "tools/bvgui                            tools,display"
    "tools                                  tools"
    "bench                                  tools"
    "testing/fuzz                           fuzz"
    "testing/btsim                          bluetooth"
    "testing/headset_sim                    headset"
    "testing/hostile                        hostile"
    "testing/load                           load"
    "testing                                testing"
)

# Test targets whose labels differ from their folder's: "<target> <labels>".
set(BRONTHEIM_TARGET_COMPONENT_LABELS
    "registry_test  registry"
)

# The component labels of a test target added in the current folder.
function(brontheim_component_labels target out)
    foreach(entry IN LISTS BRONTHEIM_TARGET_COMPONENT_LABELS)
        string(REGEX MATCH "^([^ ]+) +([^ ]+)$" matched "${entry}")
        if(CMAKE_MATCH_1 STREQUAL target)
            string(REPLACE "," ";" labels "${CMAKE_MATCH_2}")
            set(${out} ${labels} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(entry IN LISTS BRONTHEIM_COMPONENT_LABELS)
        string(REGEX MATCH "^([^ ]+) +([^ ]+)$" matched "${entry}")
        set(prefix "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" labels "${CMAKE_MATCH_2}")
        string(FIND "${folder}/" "${prefix}/" at)
        if(at EQUAL 0)
            set(${out} ${labels} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    # A new folder: its first component, until the table names it.
    string(REGEX REPLACE "/.*" "" first "${folder}")
    string(TOLOWER "${first}" first)
    message(AUTHOR_WARNING "No test label for the folder ${folder}: add it to cmake/TestLabels.cmake")
    set(${out} ${first} PARENT_SCOPE)
endfunction()

# brontheim_test_labels(<target or test> <label> [TESTS <regex>...]): gives the label to the
# tests of a GoogleTest target whose names match one of the expressions (all of them without
# TESTS), or to the plain test of that name. Used in this file, before the targets exist.
function(brontheim_test_labels target label)
    cmake_parse_arguments(L "" "" "TESTS" ${ARGN})
    if(NOT L_TESTS)
        set(L_TESTS ".*")
    endif()
    foreach(pattern IN LISTS L_TESTS)
        set_property(GLOBAL APPEND PROPERTY BRONTHEIM_EXTRA_LABELS_${target} "${label}|${pattern}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY BRONTHEIM_LABELLED_TARGETS_${label} ${target})
    get_property(known GLOBAL PROPERTY BRONTHEIM_EXTRA_LABEL_NAMES)
    if(NOT label IN_LIST known)
        set_property(GLOBAL APPEND PROPERTY BRONTHEIM_EXTRA_LABEL_NAMES ${label})
    endif()
endfunction()

# Labels the tests that gtest_discover_tests finds in the target when CTest reads them: a script
# included after the discovery's own, run over the names the discovery lists.
function(brontheim_label_discovered_tests target)
    brontheim_component_labels(${target} labels)
    get_property(extras GLOBAL PROPERTY BRONTHEIM_EXTRA_LABELS_${target})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    set(content "foreach(test IN LISTS ${target}_TESTS)\n    set(labels ${labels})\n")
    foreach(extra IN LISTS extras)
        string(REGEX MATCH "^([^|]+)\\|(.*)$" matched "${extra}")
        string(APPEND content "    if(test MATCHES [==[${CMAKE_MATCH_2}]==])\n"
                              "        list(APPEND labels ${CMAKE_MATCH_1})\n    endif()\n")
    endforeach()
    string(APPEND content "    list(REMOVE_DUPLICATES labels)\n"
                          "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\nendforeach()\n")
    file(GENERATE OUTPUT "${script}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    brontheim_label_plain_tests_later()
endfunction()

# Labels the tests added with add_test in the current folder, at the end of the folder, when
# they are all known. Folders that add tests call this or brontheim_add_test.
function(brontheim_label_plain_tests_later)
    get_property(scheduled DIRECTORY PROPERTY BRONTHEIM_PLAIN_TESTS_LABELLED)
    if(NOT scheduled)
        set_property(DIRECTORY PROPERTY BRONTHEIM_PLAIN_TESTS_LABELLED ON)
        cmake_language(DEFER CALL brontheim_label_plain_tests)
    endif()
endfunction()

function(brontheim_label_plain_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} LABELS labels)
        if(NOT labels)
            brontheim_component_labels(${test} labels)
        endif()
        get_property(extras GLOBAL PROPERTY BRONTHEIM_EXTRA_LABELS_${test})
        foreach(extra IN LISTS extras)
            string(REGEX MATCH "^([^|]+)\\|" matched "${extra}")
            list(APPEND labels ${CMAKE_MATCH_1})
        endforeach()
        list(REMOVE_DUPLICATES labels)
        set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endforeach()
endfunction()

# Called at the end of the top-level folder: one build target per extra label building the test
# programs that carry it (tests_tsan), and a warning for plain tests left without labels.
function(brontheim_finish_test_labels)
    get_property(names GLOBAL PROPERTY BRONTHEIM_EXTRA_LABEL_NAMES)
    foreach(label IN LISTS names)
        get_property(targets GLOBAL PROPERTY BRONTHEIM_LABELLED_TARGETS_${label})
        add_custom_target(tests_${label})
        foreach(target IN LISTS targets)
            if(TARGET ${target})
                add_dependencies(tests_${label} ${target})
            endif()
        endforeach()
    endforeach()
    set(pending ${PROJECT_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND pending ${subdirs})
        get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
        get_property(labelled DIRECTORY ${dir} PROPERTY BRONTHEIM_PLAIN_TESTS_LABELLED)
        if(tests AND NOT labelled)
            message(AUTHOR_WARNING "Tests without labels in ${dir}: call brontheim_label_plain_tests_later()")
        endif()
    endwhile()
endfunction()

# --- Further labels ---------------------------------------------------------------------------
# nosanitize: left out of the AddressSanitizer/UBSan and ThreadSanitizer runs. Only for tests that
# fault on purpose, leak by design or measure the process's memory (which the sanitizers' own
# bookkeeping changes); a sanitizer finding is mended, never labelled away.
# tsan: run in the ThreadSanitizer build as well.

# Structured-exception capture: the thread body reads and writes through a null pointer and
# divides by zero on purpose; our SIGSEGV/SIGFPE handlers and siglongjmp off the alternate stack
# collide with the sanitizers' own handlers and shadow-stack bookkeeping.
brontheim_test_labels(osil_thread_test nosanitize TESTS "^ThreadTest\\.FaultsInTheBody")
# The terminal library's thread entry routine: its crash tests write through a null pointer.
brontheim_test_labels(vextrel_system_test nosanitize TESTS "^SystemThreadTest\\.Crash")
brontheim_test_labels(vextrel_bridge_b_test nosanitize TESTS "^SystemTest\\.CrashedLibraryThread")
# A module thread that outlives its join window is never killed: the loader gives up its thread
# object on purpose and the library stays loaded, so what the thread holds is never freed.
brontheim_test_labels(module_loader_test nosanitize TESTS "^ModuleLoaderTest\\.RunThreadThatDoesNotEndKeepsItsLibraryLoaded$")
# bvrecog's peak memory over 200 and 2,000 files: AddressSanitizer holds freed blocks in its
# quarantine (up to 256 MiB), so the peak grows with the work done, not with what is kept.
brontheim_test_labels(bvrecog_test nosanitize TESTS "^BvrecogEngineTest\\.PeakMemoryDoesNotGrowWithTheNumberOfFiles$")

# Threads, timers, events and named events; then the components with threads of their own:
# asynchronous appenders, channel readers, scanner and printer helpers, device threads, the
# text-to-speech listeners and the console's serial transport.
foreach(target osil_thread_test osil_sync_test osil_named_event_test
               logging_test servicedirectory_tests commchannelmgr_tests
               serialscanner_tests serialportmgr_tests serialprinter_tests
               serialportappender_tests ringbuffer_tests waveaudio_tests tts_service_test
               farwarden_serial_test)
    brontheim_test_labels(${target} tsan)
endforeach()

# PMS: sixteen threads racing PMS_shutdown, many senders to one node, a node removed under its receiver.
brontheim_test_labels(pms_tests tsan TESTS "^PmsShutdownRace\\." "^PmsManySenders\\." "^PmsNodeRemoval\\.")

# Voice-client adapters: callbacks installed and removed while platform threads deliver events.
brontheim_test_labels(vextrel_adapters_tests tsan TESTS "^CallbackSlot\\.")

# Action items: a content's status changed on its own thread while merges and passes run.
brontheim_test_labels(vextrel_mgmt_actions_frame_test tsan TESTS "^FrameTest\\.StatusChangesFromAnotherThreadAreWholeAgainstThePasses$")

# Web server: held requests answered, expired and closed from the test's thread while the
# server's and its watch thread serve the connections.
brontheim_test_labels(webserver_tests tsan)

# Browser pages: display messages and training state from the test's thread while the browser
# queue's thread answers the held requests; the pages over the web server's threads.
brontheim_test_labels(vextrel_mgmt_web_test tsan TESTS "^BrowserQueueTest\\.")
brontheim_test_labels(vextrel_mgmt_web_http_test tsan)

# Bridge: getters on sixteen threads while the record is released and replaced.
brontheim_test_labels(vextrel_bridge_frame_test tsan TESTS "^BridgeReleaseRace\\.")

# Bridge comm ports: allocations from eight threads run one at a time; maintenance mode entered
# and left while another thread allocates.
brontheim_test_labels(vextrel_bridge_comm_test tsan TESTS "^CommPortsTest\\.AllocationsFromManyThreadsRunOneAtATime$"
                      "^CommPortsTest\\.EnteringMaintenanceModeFreesTheBluetoothPortsWhileAllocationsRun$")

# Management service: eight requesters against the server form's processing thread.
brontheim_test_labels(vextrel_mgmt_service_test tsan TESTS "^ServerServiceTest\\.EightRequesters")
# Download retries: a pause on a download thread cancelled from the test's thread.
brontheim_test_labels(vextrel_mgmt_service_test tsan TESTS "^RetryTest\\.CancelRetriesEndsAPauseInProgressAtOnce$")

# Host link: the main thread with its requesters, the communicators' abort, the downloads' request
# thread, the log senders and the call-home listeners.
brontheim_test_labels(vextrel_mgmt_hostlink_test tsan TESTS "^MainThreadTest\\." "^MainThreadCallHomeTest\\."
                      "^CommunicatorTest\\." "^ProxyTest\\." "^HttpResourceMgrTest\\." "^LogUploadTest\\."
                      "^CallHomeTest\\.")

# Voice-client module: run blocking in the terminal on its own thread while shutdown withdraws everything.
brontheim_test_labels(vextrel_module_tests tsan TESTS "^ModuleHostTest\\.Run")

# The terminal library: its threads, profiler and named objects (the crash tests stay nosanitize),
# event control's thread, the speech thread and speech requests, the speech-out path and socket send.
foreach(target vextrel_system_test vextrel_event_thread_test vextrel_speak_test vextrel_spk_requests_test
               vextrel_speech_out_test socksend_test)
    brontheim_test_labels(${target} tsan)
endforeach()

# Recognizer engine: the event hub and its callback thread, instance creation and shutdown of its
# threads, the front-end and decoder threads fed by the clip feeder, the raw ring read while it is
# written, log tables filled while read, reader counts waited for on another thread, the service's
# processing thread, speech recognised live, utterance files written from the live front end.
foreach(target recog_eng_events_test recog_eng_instance_test recog_fecore_frontend_test
               recog_decoder_thread_test recog_decoder_run_test recog_intake_ring_test recog_logmath_test
               recog_vq_agc_loop_test recog_service_engine_test recog_vocab_data_test
               recog_decoder_live_test recog_utterances_live_test recog_adaptation_test recog_training_helper_test
               recog_training_thread_test recog_collector_live_test)
    brontheim_test_labels(${target} tsan)
endforeach()
# The front end over a noise bed, read between pieces of audio.
brontheim_test_labels(recog_intake_background_test tsan)
# The noise sampler's thread over the live front end, and its prompting thread.
brontheim_test_labels(recog_noisesample_test tsan)
# The terminal library's training runs and the power-off over a live recognizer instance.
foreach(target vextrel_train_test dialog_power_off_test)
    brontheim_test_labels(${target} tsan)
endforeach()
# Template send's thread driven over PMS while the tests report templates and stop it.
brontheim_test_labels(vextrel_tmplsend_test tsan)
# The communication manager's thread driven over PMS beside the scanner's and printer's callbacks;
# the ping's thread.
brontheim_test_labels(vextrel_comm_test tsan)
brontheim_test_labels(vextrel_comm_ping_test tsan)
# The service's training and noise-sample runs, and the system audio's noise-sample thread and filters.
foreach(target recog_service_training_test vextrel_sysaudio_test vextrel_audio_filter_test)
    brontheim_test_labels(${target} tsan)
endforeach()
# The communication workers' threads (FTP client and its worker, the socket thread and its worker,
# the continuous socket) against their loopback peers.
foreach(target vextrel_ftp_client_test vextrel_socket_transfer_test vextrel_continuous_socket_test)
    brontheim_test_labels(${target} tsan)
endforeach()
# The start-up and load states with completions on the management fake's thread and runner
# callbacks on the runner's.
brontheim_test_labels(vextrel_vc_states_start_test tsan)
# The list menus answered on the management fake's completion thread.
brontheim_test_labels(vextrel_vc_menus_lists_test tsan)
# The load, on-air, pairing and auto operator load states with completions on the management
# fake's thread and runner callbacks on the runner's.
brontheim_test_labels(vextrel_vc_states_load_test tsan)
# The state machine driven from the runner's and the management fake's threads beside message processing.
brontheim_test_labels(vextrel_vc_machine_test tsan)
# The operator store's completion from the management fake's completion thread.
brontheim_test_labels(vextrel_vc_records_dialogue_test tsan)
# The headset monitor's record replaced by connect events while the dialogue reads its address.
brontheim_test_labels(vextrel_vc_headset_test tsan TESTS "^HeadsetTest\\.AddressReadsRaceConnectEvents$")
# The speech-output service's processing thread beside its waiting and notified clients.
brontheim_test_labels(vextrel_vc_speak_test tsan)
# The discoverability manager's evaluations from the dialogue's and maintenance mode's threads.
brontheim_test_labels(vextrel_vc_periph_test tsan TESTS "^DiscoverableConcurrency\\.")
# The dialogue's listener thread beside the test thread that sends to it and reads its record.
brontheim_test_labels(vextrel_vc_engine_listener_test tsan TESTS "^EngineListener\\.")

# Task-runner events: raisers, the delivery thread and the speech-wait timer thread together.
brontheim_test_labels(taskrunner_events_test tsan)
# Task-runner service: load ends on another thread, two shutdowns, events to the delivery thread.
brontheim_test_labels(taskrunner_service_test tsan)
# Task-runner dispatcher: load ends on a load thread against the steps of client threads.
brontheim_test_labels(taskrunner_states_test tsan TESTS "^TaskRunnerStateDispatcher")
# Task loader: the current record read while the load thread replaces it.
brontheim_test_labels(taskrunner_tasks_test tsan TESTS "^TaskLoaderConcurrency\\.")
# Runner context: loads on the thread "Task Load" beside the caller and the speech-wait timer thread.
brontheim_test_labels(taskrunner_runner_test tsan)
# Embedded interpreter: threads entering while the script thread is in the task, thread states kept
# between entries, worker threads joined, ended or abandoned, an end on another thread.
brontheim_test_labels(taskrunner_tonewright_interp_test tsan)
# Python handles: copied, used and released on eight threads entering the interpreter at once.
brontheim_test_labels(taskrunner_tonewright_objects_test tsan TESTS "^PythonHandleThreads\\.")
# REX queue: producers on several threads against the one consumer.
brontheim_test_labels(taskrunner_tonewright_rexevents_test tsan TESTS "^RexEventQueueThreads\\.")
# Task event loop: injections from one thread while another pauses and resumes the task.
brontheim_test_labels(taskrunner_tonewright_task_events_test tsan TESTS "^DispatchTest\\.InjectionsWhilePauseToggles$")
# Device-message dialog: messages queued on a delivery thread while the script thread confirms them.
brontheim_test_labels(taskrunner_tonewright_task_devicemessage_dialog_test tsan TESTS "^DeviceMessages\\.MessagesQueuedOnAnotherThread")
# Voice-application task: the script thread against the runner's calls, the speak service's
# callback thread and shutdown.
brontheim_test_labels(taskrunner_tonewright_task_load_test tsan TESTS "^TaskLifecycle\\.|^Cases/TaskScriptEnd\\.")
# Command-word dialog: words injected from the test's thread while the script thread walks the
# dialog and the speak service's callback thread ends each prompt.
brontheim_test_labels(taskrunner_tonewright_task_commandwords_dialog_test tsan)
# Dialog grammars: the test's thread reads the script's objects and lets it go on between launches.
brontheim_test_labels(taskrunner_tonewright_task_grammar_test tsan TESTS "^GrammarTest\\.CacheServes|^GrammarTest\\.ChangedGlobalWords")
# Recognition: words injected from the test's thread while the script thread judges them.
brontheim_test_labels(taskrunner_tonewright_task_recognition_test tsan TESTS "^RecognitionScript\\.")
# Dialog execution: the runner's vocabulary questions on the test's thread while the script thread
# enters and leaves dialogs and nodes.
brontheim_test_labels(taskrunner_tonewright_task_dialogs_test tsan TESTS "^GlobalLinks\\.|^RunPause\\.Pause|^LaunchDialog\\.Inner")
# Task speech and callbacks: end of speech on the speak service's thread; scans on another thread
# while the callback is replaced.
brontheim_test_labels(taskrunner_tonewright_task_speech_test tsan TESTS "^TaskSpeech\\.EndOfSpeech|^TaskCallbackThreads\\.")
# Voice-application task lifecycle: the script thread against the runner's calls, the speak
# service's callback thread and shutdown.
brontheim_test_labels(taskrunner_tonewright_task_load_test tsan TESTS "^TaskLifecycle\\.|^Cases/TaskScriptEnd\\.")
# Reconnect back-off: eight threads stepping one calculator.
brontheim_test_labels(bluetoothmgmt_formats_tests tsan TESTS "^BackoffThreads\\.")
# Bluetooth stack layer: a sender thread against the event waiter; an inquiry cancelled from another thread.
brontheim_test_labels(bluetooth_sim_tests tsan TESTS "^FdNetworkThreads\\.|^SimStackTest\\.InquiryCancel")
# Bluetooth service: channels asked for from eight threads; stopFind against running searches.
brontheim_test_labels(bluetoothmgmt_service_race_tests tsan)
brontheim_test_labels(bluetoothmgmt_service_tests tsan TESTS "^DiscoveryTest\\.StopFindFromAnotherThread")
# BlueZ backend: the inquiry's worker against cancels from another thread; the D-Bus dispatch
# thread answering agent and profile calls while others wait for manager replies.
brontheim_test_labels(bluez_tests tsan TESTS "^BluezInquiry\\." "^BluezDbusTest\\.")
# Bluetooth channel: the connection thread against callers' configuration, transfers and PIN
# queries; listeners registering while the thread reports.
brontheim_test_labels(bluetoothmgmt_channel_tests tsan)
# Headset output stream: writes from the test's threads against a live session's reader and
# writer, the 37th write released by the writer thread.
brontheim_test_labels(ombraaudio_streams_tests tsan TESTS "^OutputStreamTest\\.")
# DRVCOMM reader: a live session's reader and writer threads against the test's socket peer,
# its supervision ticks and its receivers.
brontheim_test_labels(ombraaudio_drvcomm_reader_tests tsan)
# DRVCOMM session: reader, writer, timer ticks and reporters on several threads at once; the
# command operations against the running writer.
brontheim_test_labels(ombraaudio_drvcomm_session_tests tsan)
brontheim_test_labels(ombraaudio_drvcomm_commands_tests tsan)
# DRVCOMM writer: its thread, the throttle timer, a stopping thread and the session's reader.
brontheim_test_labels(ombraaudio_drvcomm_writer_tests tsan)
# Headset link end to end: a live session's reader, writer and timer threads and the output
# stream against the headset simulator process.
brontheim_test_labels(ombraaudio_link_tests tsan)
# Headset module: its run loop on a module thread against shutdown from the test's thread.
brontheim_test_labels(ombraaudio_module_tests tsan)
# Headset interface lifecycle: the run loop, the session's threads and a caller thread through 50
# connect cycles, and the destructor against a running loop.
brontheim_test_labels(ombraaudio_interface_lifecycle_tests tsan TESTS "^LifecycleStress\\." "^LifecycleDestruction\\.")
# Headset interface services against a live session: callers' threads, the reader's handlers,
# the run loop and the search thread.
brontheim_test_labels(ombraaudio_interface_audio_tests tsan)
brontheim_test_labels(ombraaudio_interface_pairing_tests tsan)
brontheim_test_labels(ombraaudio_interface_power_tests tsan)
# Audio path controller: an interface reporting from its own thread while it is registered.
brontheim_test_labels(audio_path_controller_tests tsan TESTS "^ControllerTest\\.AnInterfaceReportingDuringItsRegistrationDoesNotDeadlock$")
# Headset module in a real host: the run loop, the session's threads and the host's shutdown.
brontheim_test_labels(ombraaudio_module_host_tests tsan)
# Display widgets: a language-string loader thread posting to a dialog, lamp and training calls
# from a caller's thread sent to the GUI thread.
brontheim_test_labels(nuvogui_layout_test tsan TESTS "^LayoutDialogTest\\.LanguageChange")
brontheim_test_labels(nuvogui_indicator_test tsan TESTS "^IndicatorTest\\.CallsFromAnotherThread")
brontheim_test_labels(nuvogui_services_test tsan TESTS "^TrainingServiceTest\\.CallsFromAnotherThread")
# Headset dialogs and the pairing dialog set: search events from a service thread while the GUI
# thread waits; the translator is called on the test's thread only.
brontheim_test_labels(nuvogui_headset_dialog_tests tsan TESTS "^HeadsetDialogTest\\.Search")
brontheim_test_labels(nuvogui_dialog_set_tests tsan TESTS "^DialogSetTest\\.(Search|AClicked|Buttons)")
# Main frame and its variants: keypad, parameter, language and pairing calls from service threads
# posted to the GUI thread.
brontheim_test_labels(nuvogui_frame_test tsan)
brontheim_test_labels(nuvogui_tools_menu_test tsan)
brontheim_test_labels(nuvogui_variants_test tsan)
# Window layer: senders, invokers and posters on their threads against the GUI thread's loop.
brontheim_test_labels(windowing_threads_tests tsan)
# Display browser: its detection thread against display() from the test thread and the GUI loop.
brontheim_test_labels(nuvogui_browser_tests tsan TESTS "^BrowserControlTest\\.")
# Display module: run on a module thread (the GUI thread), its refocus thread, shutdown from the test.
brontheim_test_labels(nuvogui_module_tests tsan TESTS "^NuvoGuiModuleTest\\." "^GuiDriverCommands\\.")
# Window layer GDI table: objects made and deleted from eight threads at once.
brontheim_test_labels(windowing_gdi_text_test tsan TESTS "^GdiTest\\.HandlesFromManyThreadsAreDistinct$")
# The UI driver's server thread serving clients while the GUI thread's loop runs the windows.
brontheim_test_labels(uidriver_test tsan)
brontheim_test_labels(bvgui_test tsan)
# The GTK backend under xvfb-run (label xvfb). GTK, fontconfig and WebKit hold their process-wide
# caches and the page process until exit by design: left out of the sanitizer runs.
brontheim_test_labels(gtk_test xvfb)
brontheim_test_labels(gtk_test nosanitize)
# RPC system namespace: the heartbeat thread stepped, restarted and stopped from the test's thread.
brontheim_test_labels(rpc_system_tests tsan)
# RPC event namespaces: recognizer, speech and dialogue threads calling the listeners while
# requests register and unregister.
brontheim_test_labels(rpc_events_tests tsan TESTS "^EventsThreadsTest\\.")
# Scripting method registry: registrations from four threads while requests run.
brontheim_test_labels(scripting_json_tests tsan TESTS "^MethodRegistryTest\\.RegistrationsFromOtherThreads")
# Scripting server and module: the server's thread against the test's clients, stops and clock
# steps; the recognizer's thread writing the last word while requests read it.
foreach(target scripting_server_tests scripting_module_tests scripting_builtin_tests)
    brontheim_test_labels(${target} tsan)
endforeach()
# The RPC server's thread against REQ and SUB clients, publishes from many threads, the ZAP
# handler thread of the ZeroMQ layer.
foreach(target zmq_socket_test rpc_transport_test rpc_server_module_test)
    brontheim_test_labels(${target} tsan)
endforeach()
# The three modules in the real host: the RPC server's, heartbeat, scripting and listener threads
# of one host process against the Python peers (and the scripting server against misbehaving ones).
foreach(target rpc_host_tests scripting_host_tests)
    brontheim_test_labels(${target} tsan)
endforeach()
