"""The package's exceptions, and the one a failed status of the library
calls for."""

from . import _abi


class TarvelinError(Exception):
    """A call into libtarvelin failed: ``status`` is the library's code,
    ``name`` its name (``"TARVELIN_ERROR_..."``)."""

    def __init__(self, message, status=None, name=None):
        super().__init__(message)
        self.status = status
        self.name = name


class NotStartedError(TarvelinError):
    """An execution before the node's first start."""


class TimelineError(TarvelinError, ValueError):
    """A timeline's line is wrong: ``line`` (1-based) and ``reason``, as
    ``tarvelin play`` reports them."""

    def __init__(self, message, status=None, name=None, line=0, reason=""):
        super().__init__(message, status, name)
        self.line = line
        self.reason = reason


class LibraryNotFoundError(ImportError):
    """libtarvelin was found neither through TARVELIN_LIBRARY nor in the
    package, or the file found is not a libtarvelin this package works with."""


def error_of(lib, status, what):
    """The exception for a failed `status` of a call about `what` (None when
    the library's message names it), with the calling thread's message."""
    name = lib.tarvelin_status_name(status).decode()
    detail = lib.tarvelin_last_error().decode("utf-8", "replace")
    detail = detail or lib.tarvelin_status_message(status).decode()
    if what is None or detail.startswith(what + ":"):  # it names what it is about
        message = detail
    else:
        message = "%s%s%s" % (what, ":" if status == _abi.STATUS_TIMELINE else ": ", detail)
    if status == _abi.STATUS_NOT_STARTED:
        return NotStartedError(message, status, name)
    if status == _abi.STATUS_TIMELINE:
        line = int(lib.tarvelin_last_error_line())
        reason = detail.split("%d: " % line, 1)[-1]
        return TimelineError(message, status, name, line, reason)
    if status == _abi.STATUS_FILE:
        return OSError(detail)  # "NAME: reason" already
    return TarvelinError(message, status, name)
