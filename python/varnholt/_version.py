"""The package's version: the library's, which it is released with."""

__version__ = "0.1.0"
