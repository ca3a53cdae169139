"""The package's version, that of the project it comes with."""

__version__ = "1.2.0"
