# Tests of the data streams.
