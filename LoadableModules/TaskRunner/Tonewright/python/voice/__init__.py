"""The script package of voice applications: the dialog, node and link objects the engine builds
and drives, the clock of node entries, the last prompt, the unload prohibitor, the exception
classes the engine raises by name, and the functions of the terminal's extension module `_voice`.

The package imports without the engine; its functions then raise RuntimeError."""

import time

from voice._extensions import NOT_AVAILABLE, extension, forwarders
from voice._unload import Prohibitor

# --- Exception classes ------------------------------------------------------------------------
# The engine's `_voice` creates them ("voice.ConfigNotFound" and so on, based on Exception); they
# are the same classes here, so that what its functions raise is caught by these names. Without
# the engine the package has classes of its own with the same names.
EXCEPTION_NAMES = ("ConfigNotFound", "ConfigAccessDenied", "ConfigInvalidValue", "DialogUndefinedError",
                   "DialogRunningError", "CannotRunDialogError")


def _exception_classes():
    try:
        engine = extension("_voice")
    except RuntimeError:
        engine = None
    classes = {}
    for name in EXCEPTION_NAMES:
        given = getattr(engine, name, None)
        if isinstance(given, type) and issubclass(given, BaseException):
            classes[name] = given
        else:
            classes[name] = type(name, (Exception,), {"__module__": __name__})
    return classes


globals().update(_exception_classes())

# --- The last prompt and the say-again switch ----------------------------------------------------
# The engine reads and writes the last prompt spoken (text) and whether it was a priority prompt.
last_prompt_spoken = ""
last_prompt_is_priority = False
# While true, the next say-again repeats nothing (and clears this switch).
disable_sayagain_one_time = False


def current_time():
    """The clock of node entries, in seconds: monotonic, so a change of the wall clock does not
    shorten or stretch a timeout."""
    return time.monotonic()


# --- Dialogs, nodes and links ----------------------------------------------------------------------


class Vocabulary(list):
    """The words that take a link; `_parent_link` is the link (None once its dialog is cleaned up)."""

    def __init__(self, words=(), parent_link=None):
        super().__init__([words] if isinstance(words, str) else words)
        self._parent_link = parent_link


class Node:
    """A node of a dialog: the prompt spoken on entry, the help prompt (empty: composed from the
    words of its links), the method run on entry and the links leaving it."""

    def __init__(self, name, prompt="", help_prompt="", prompt_is_priority=False, on_entry_method="",
                 on_entry_method_args=None):
        self.name = name
        self.prompt = prompt
        self.help_prompt = help_prompt
        self.prompt_is_priority = bool(prompt_is_priority)
        self.on_entry_method = on_entry_method
        self.on_entry_method_args = {} if on_entry_method_args is None else on_entry_method_args
        # A text or a list of texts: the answers expected here, handed to the recognizer as hints.
        self.response_expression = ""
        # The operator may answer before the prompt has ended.
        self.is_allow_speak_ahead_node = True
        self.out_links = []
        self.last_recog = None
        self.last_entry_time = None
        # Recognizer grammar handles; 0 for none.
        self._start_utterance_recog_handle = 0
        self._mid_utterance_recog_handle = 0

    @property
    def has_vocab(self):
        """True when a link leaving the node is taken on a word."""
        return any(link._is_vocab_link for link in self.out_links)

    @property
    def seconds_since_entry(self):
        """Seconds since the engine last entered the node; 0.0 before the first entry."""
        if self.last_entry_time is None:
            return 0.0
        return current_time() - self.last_entry_time

    def __repr__(self):
        return "Node(%r)" % (self.name,)


class Link:
    """A link from one node to another: taken on a word of its vocabulary, when its condition
    (a function named by `conditional_method`) returns True, or else by default."""

    def __init__(self, name, source_node, dest_node, vocab=(), conditional_method="", conditional_method_args=None,
                 link_is_echo=False):
        self.name = name
        self.source_node = source_node
        self.dest_node = dest_node
        self.vocab = vocab
        self.conditional_method = conditional_method
        self.conditional_method_args = {} if conditional_method_args is None else conditional_method_args
        # The recognized word is echoed.
        self.link_is_echo = bool(link_is_echo)
        self.is_allow_speak_ahead_link = True
        # The condition's function, filled in by the engine on first use.
        self._conditional_code = None
        # The id of the link in the application's description, set by the engine.
        self._id = None
        if source_node is not None:
            source_node.out_links.append(self)

    @property
    def vocab(self):
        return self._vocab

    @vocab.setter
    def vocab(self, words):
        self._vocab = Vocabulary(() if words is None else words, self)

    @property
    def _conditional_method(self):
        """True when the link is taken on its condition."""
        return bool(self.conditional_method)

    @property
    def _is_vocab_link(self):
        """True when the link is taken on a word."""
        return len(self._vocab) > 0

    def __repr__(self):
        return "Link(%r)" % (self.name,)


class Dialog:
    """A running instance of a dialog of the application, made from its description by
    `initialize_dialog` and run by `launch_dialog`. An instance runs once: by default the engine
    cleans it up when it is left (its links let go of their nodes)."""

    def __init__(self, name, auto_clean_up=True):
        self.name = name
        self.nodes = {}
        self.links = {}
        self._current_node = None
        self._start_node = None
        self._recog_handle = 0
        self._dialog_is_global = False
        self._dialog_is_command = False
        self._dialog_is_clean = False
        self._auto_clean_up = auto_clean_up
        # The prompt spoken last in the dialog, kept while another dialog runs on top of it.
        self._last_prompt = None
        self._last_prompt_priority = None
        # What the dialog gives back; `launch_dialog` returns it. None when the dialog is entered.
        self.result = None

    @property
    def current_node(self):
        """The node being executed, or None."""
        return self._current_node

    @property
    def start_node(self):
        """The node the dialog starts at, or None."""
        return self._start_node

    def __repr__(self):
        return "Dialog(%r)" % (self.name,)


# --- Unloading -----------------------------------------------------------------------------------
# The application prohibits unloading around work that must not be cut off (`with
# voice.task_unload_prohibitor:` or prohibit/allow); the engine asks it, and is told through
# notify_task_can_be_unloaded once unloading is allowed again.
task_unload_prohibitor = Prohibitor()


# --- Event types of set_event_callback -------------------------------------------------------------
class EVENTTYPE:
    """The callbacks set_event_callback sets or clears, by event type."""

    SCANNER = 1
    BUTTONS = 2
    PRINT_COMPLETE = 3
    LOCALE_CHANGED = 4
    TRAINING_DONE = 5
    WAKEUP = 6
    SLEEP = 7
    OPERATOR_LOAD = 8


# --- The functions of `_voice` -----------------------------------------------------------------------
VOICE_FUNCTIONS = (
    "current_dialog", "make_help_prompt", "log_message", "pause_processing", "start_noise_sample",
    "power_status_processing", "report_problem_processing", "increase_volume", "decrease_volume",
    "get_tts_properties", "set_tts_properties", "reset_tts_properties", "get_voice_application_property",
    "getenv", "getenvkeys", "get_all_voice_application_properties", "get_all_vocabulary_from_vad",
    "get_last_prompt", "set_last_prompt", "get_config_value", "get_control_word_timeout", "set_config_value",
    "query_config_value_info", "get_persistent_store_path", "initialize_dialog", "launch_dialog",
    "clean_up_dialog", "get_vad_path", "set_locale_changed_callback", "trigger_scanner", "set_scan_callback",
    "set_print_complete_callback", "print_data", "set_buttons_callback", "notify_task_can_be_unloaded",
    "set_event_callback", "get_task_configuration")
forwarders("_voice", VOICE_FUNCTIONS, globals())

__all__ = list(EXCEPTION_NAMES) + list(VOICE_FUNCTIONS) + [
    "NOT_AVAILABLE", "last_prompt_spoken", "last_prompt_is_priority", "disable_sayagain_one_time", "current_time",
    "Vocabulary", "Node", "Link", "Dialog", "Prohibitor", "task_unload_prohibitor", "EVENTTYPE"]
