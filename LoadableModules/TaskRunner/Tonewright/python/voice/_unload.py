"""The task's permission to be unloaded, as the application grants it and the engine asks for it."""

import threading


class Prohibitor:
    """Counts the application's prohibitions of unloading: unloading is allowed while none is held.

    The engine freezes the answer while it checks it and unloads (`_freeze`): prohibitions and
    allowances made meanwhile wait and count only from `_thaw` on, so an application cannot
    prohibit between the check and the unload. Functions handed to `_notify_when_allowed` are
    called, outside the lock, each time the answer turns from prohibited to allowed."""

    def __init__(self):
        self._lock = threading.RLock()
        self._held = 0
        self._frozen = False
        self._frozen_allowed = True
        self._pending = []
        self._notifications = []

    def is_allowed(self):
        with self._lock:
            return self._frozen_allowed if self._frozen else self._held == 0

    def prohibit(self):
        self._change(1)

    def allow(self):
        self._change(-1)

    def _change(self, step):
        with self._lock:
            if self._frozen:
                self._pending.append(step)
                return
            before = self._held == 0
            self._held = max(0, self._held + step)
            turned_allowed = not before and self._held == 0
        if turned_allowed:
            self._notify()

    def _freeze(self):
        with self._lock:
            if not self._frozen:
                self._frozen_allowed = self._held == 0
                self._frozen = True

    def _thaw(self):
        with self._lock:
            if not self._frozen:
                return
            self._frozen = False
            before = self._frozen_allowed
            for step in self._pending:
                self._held = max(0, self._held + step)
            self._pending.clear()
            turned_allowed = not before and self._held == 0
        if turned_allowed:
            self._notify()

    def _notify_when_allowed(self, function):
        with self._lock:
            if function not in self._notifications:
                self._notifications.append(function)

    def _remove_notification(self, function):
        with self._lock:
            if function in self._notifications:
                self._notifications.remove(function)

    def _notify(self):
        with self._lock:
            functions = list(self._notifications)
        for function in functions:
            # One failing listener must neither keep the others uninformed nor fail the caller.
            try:
                function()
            except Exception:
                import traceback

                traceback.print_exc()

    def __enter__(self):
        self.prohibit()
        return self

    def __exit__(self, *exc_info):
        self.allow()
        return False
