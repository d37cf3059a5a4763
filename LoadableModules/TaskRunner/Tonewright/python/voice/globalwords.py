"""The application's global words: words heard in every dialog, each calling a function of the
application. The engine builds the table `words` from the application's description."""


class GlobalWord:
    """One global word: the word, the function it calls (None for none), whether it is heard now
    and whether it is echoed."""

    def __init__(self, word, target=None, enabled=True, echo=False):
        self.word = word
        self.target = target
        self.enabled = bool(enabled)
        self.echo = bool(echo)

    def __repr__(self):
        return "GlobalWord(%r)" % (self.word,)


class GlobalVocabulary(dict):
    """The table of global words: word to GlobalWord."""


words = GlobalVocabulary()
