// Keeps a daemon core library non-empty before it has sources of its own.
