"""The exceptions of tessalume: one class for each of the library's error codes.

Every failure of the library is a :class:`Error` (or a subclass) whose ``str()`` is the
library's message; ``code`` is the library's number, ``code_name`` its name and ``cause``
what failed beneath (a parser's reason, the system's error), or an empty string. Decide by
class or ``code``, never by the message's words.
"""

from __future__ import annotations


class Error(Exception):
    """A failure of the Tessalume library."""

    code: int = 0
    code_name: str = "Unknown"

    def __init__(self, message: str, cause: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.cause = cause

    def __str__(self) -> str:
        return self.message


class MissingFileError(Error, FileNotFoundError):
    """The input file, or a directory on its path, does not exist."""

    code, code_name = 1, "FileNotFound"


class AccessError(Error, PermissionError):
    """The input file exists but may not be read."""

    code, code_name = 2, "PermissionDenied"


class ReadError(Error, OSError):
    """The input could not be read (not a regular file, a failed read, a file that shrank)."""

    code, code_name = 3, "ReadFailed"


class NotHEIFError(Error, ValueError):
    """The input is not a HEIF file."""

    code, code_name = 4, "NotHEIF"


class UnsupportedError(Error):
    """A HEIF file whose image this library does not decode under its settings."""

    code, code_name = 5, "Unsupported"


class CorruptError(Error, ValueError):
    """A damaged or inconsistent HEIF file."""

    code, code_name = 6, "CorruptData"


class LimitError(Error):
    """A bound (tessalume.Limits or a fixed one) refused the file before allocating."""

    code, code_name = 7, "LimitExceeded"


class NoSuchItemError(Error, LookupError):
    """The item asked for is not in the file (no thumbnail stored, no primary image)."""

    code, code_name = 8, "NoSuchItem"


class WriteError(Error, OSError):
    """The output could not be created, written or replaced."""

    code, code_name = 9, "WriteFailed"


class NoSpaceError(WriteError):
    """The output could not be written for want of space or quota."""

    code, code_name = 10, "NoSpace"


class CancelledError(Error):
    """The caller stopped the conversion."""

    code, code_name = 11, "Cancelled"


class InvalidArgumentError(Error, ValueError):
    """The call cannot be made as it is (an empty path or list, ...)."""

    code, code_name = 12, "InvalidArgument"


class InternalError(Error):
    """A codec library failed where no input explains it."""

    code, code_name = 13, "Internal"


_BY_CODE = {
    cls.code: cls
    for cls in (
        MissingFileError,
        AccessError,
        ReadError,
        NotHEIFError,
        UnsupportedError,
        CorruptError,
        LimitError,
        NoSuchItemError,
        WriteError,
        NoSpaceError,
        CancelledError,
        InvalidArgumentError,
        InternalError,
    )
}


def error_for_code(code: int, message: str, cause: str = "") -> Error:
    """The exception for a library error (called by the extension module)."""
    cls = _BY_CODE.get(code)
    if cls is None:
        error = Error(message, cause)
        error.code = code
        return error
    return cls(message, cause)
