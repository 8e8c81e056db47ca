"""The driver's exceptions."""


class RunError(Exception):
    """A program failed or printed something other than its result line."""


class Refused(Exception):
    """Options or folders that cannot be used; the message is one line."""


class Interrupted(Exception):
    """SIGINT or SIGTERM reached the driver; args[0] is the signal's name."""
